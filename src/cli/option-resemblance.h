// SPDX-License-Identifier: Apache-2.0
// Handed-on arguments that look like a slip in typing one of the program's
// own options (-job=2, -updat, --jobs=2, -overwirte), or like another
// tool's way of asking for conversions at once (-j2, -P2, --jobs 2). They
// are handed on all the same, as every unknown option is; the warning only
// names the option meant.
#ifndef BROVANTA_CLI_OPTION_RESEMBLANCE_H_
#define BROVANTA_CLI_OPTION_RESEMBLANCE_H_

#include <string>

// The warning line (ending in "\n") for typed, an argument handed on as an
// option, when it is one edit away from an option of the program's own:
// one character inserted, removed or replaced, or two neighbours swapped,
// letter case ignored. For an option that takes a value ("-jobs=") only
// the part up to the first "=" counts. An argument with fewer than three
// characters after its dashes draws no warning, since the converters'
// short switches (-q, -o, -r) are one edit from "-s" and "-n". Empty when
// there is nothing to warn about. -j, -jN, -PN and --jobs, other tools'
// ways of asking for conversions at once, draw the warning for -jobs=N.
std::string optionResemblanceWarning(const std::string& typed);

// True when next, the argument after typed, is the number of "--jobs N" or
// "-j N": handed on as the value of typed, and no file specification.
bool takesJobsValueElsewhere(const std::string& typed, const std::string& next);

#endif  // BROVANTA_CLI_OPTION_RESEMBLANCE_H_
