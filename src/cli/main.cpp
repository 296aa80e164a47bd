// SPDX-License-Identifier: Apache-2.0
#include "cli/program-entry.h"

// Hands the arguments to runProgram; if that returns, main implicitly returns 0.
int main(int argc, char** argv) { runProgram(argc, argv); }
