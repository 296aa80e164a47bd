#include "cli/program-entry.h"

int main(int argc, char** argv) { runProgram(argc, argv); }
