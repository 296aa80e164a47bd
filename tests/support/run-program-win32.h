// SPDX-License-Identifier: Apache-2.0
// Running the built program on Windows in ways only the Windows tests
// need.
#ifndef BROVANTA_TESTS_SUPPORT_RUN_PROGRAM_WIN32_H_
#define BROVANTA_TESTS_SUPPORT_RUN_PROGRAM_WIN32_H_

#include <string>
#include <vector>

#include "support/test-support.h"

// Runs program as runProgram does, but reads only the first lines lines
// of its standard output and then closes the pipe, as a reader does that
// goes away, and never reads its standard error. Waits at most a minute
// for it to end (then ends it, and says so in errors). Gives what was
// read and the exit status.
RunResult runProgramClosingOutputAfter(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::string& workDir,
                                       const std::vector<std::string>& environment, int lines);

#endif  // BROVANTA_TESTS_SUPPORT_RUN_PROGRAM_WIN32_H_
