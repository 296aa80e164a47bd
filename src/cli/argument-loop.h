// SPDX-License-Identifier: Apache-2.0
// Reading the arguments of one run, left to right, into the settings.
#ifndef BROVANTA_CLI_ARGUMENT_LOOP_H_
#define BROVANTA_CLI_ARGUMENT_LOOP_H_

#include <optional>
#include <string>
#include <vector>

#include "core/conversion-settings.h"

struct CommandLine {
  std::string inputSpec;   // the first file specification
  std::string outputSpec;  // the last file specification after the first
  int fileSpecCount = 0;   // how many non-empty file specifications were given
  bool about = false;      // "-about" was met; the arguments after it were not read
  bool help = false;       // "--help" was met; the arguments after it were not read
  // The line that reports the first handed-on argument that did not fit in
  // passThroughOptions; empty when everything fitted.
  std::string overflowError;
  // The line that reports the first "-jobs=" value that is not a number
  // from 0 to 256; empty when there was none.
  std::string jobsError;
  std::string timeLimitError;  // of -timeout=
  // A warning line for each handed-on argument that is one slip away from
  // an option of the program's own (cli/option-resemblance.h), in order.
  std::string resemblanceWarnings;
  // The file that "-report=" names, as typed (the last one wins); none
  // when the option was not given.
  std::optional<std::string> reportPath;
};

// Reads args (the program's own name excluded) into settings and
// *commandLine. Options are matched without regard to ASCII case; file
// specifications and option values are lower-cased only where the host
// folds case. Unknown options are appended to passThroughOptions, with the
// value of an option that takes one, and never beyond kFieldCapacity.
void readArguments(const std::vector<std::string>& args, ConversionSettings& settings,
                   CommandLine* commandLine);

// Appends one handed-on argument to options: a blank, then the argument,
// in double quotes when it is empty or holds a blank, a tab or a double
// quote (its own double quotes and the backslashes before them escaped as
// splitCommandWords expects) so that the converter receives it as one
// argument, exactly as typed. Returns false, leaving options unchanged,
// when the result would exceed kFieldCapacity.
bool appendPassThrough(const std::string& argument, std::string* options);

#endif  // BROVANTA_CLI_ARGUMENT_LOOP_H_
