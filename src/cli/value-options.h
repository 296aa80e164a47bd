// SPDX-License-Identifier: Apache-2.0
// The converter options that take the arguments after them as values.
#ifndef BROVANTA_CLI_VALUE_OPTIONS_H_
#define BROVANTA_CLI_VALUE_OPTIONS_H_

#include <string>

// How many of the following arguments are the values of argument, an
// ImageMagick option in its "-" or "+" form whose name is compared without
// regard to ASCII case (-resize: 1, -distort: 2, +distort: 2, +repage: 0).
// 0 for every other text: options without values, Ghostscript switches,
// argument files, a lone "-".
int optionValueCount(const std::string& argument);

#endif  // BROVANTA_CLI_VALUE_OPTIONS_H_
