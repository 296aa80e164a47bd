// SPDX-License-Identifier: Apache-2.0
// The flow of one run, from the arguments to the end of the process.
#ifndef BROVANTA_CLI_PROGRAM_ENTRY_H_
#define BROVANTA_CLI_PROGRAM_ENTRY_H_

// Runs the program on argv (argv[0] is the program's own name and is not
// examined) and ends the process with the exit status that tells how the
// run went (RunVerdict): 0 when it did what was asked, 1 otherwise. The
// about text is what was asked for (0); the usage text answers a command
// that is no job (1).
[[noreturn]] void runProgram(int argc, char** argv);

#endif  // BROVANTA_CLI_PROGRAM_ENTRY_H_
