// The flow of one run, from the arguments to the end of the process.
#ifndef BROVANTA_CLI_PROGRAM_ENTRY_H_
#define BROVANTA_CLI_PROGRAM_ENTRY_H_

// Runs the program on argv (argv[0] is the program's own name and is not
// examined) and ends the process with exit status 1 on every path.
[[noreturn]] void runProgram(int argc, char** argv);

#endif  // BROVANTA_CLI_PROGRAM_ENTRY_H_
