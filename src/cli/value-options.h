// The converter options that take the next argument as their value.
#ifndef BROVANTA_CLI_VALUE_OPTIONS_H_
#define BROVANTA_CLI_VALUE_OPTIONS_H_

#include <string>

// True when argument equals, without regard to ASCII case, one of the
// converter options that are followed by a separate value argument.
bool optionTakesValue(const std::string& argument);

#endif  // BROVANTA_CLI_VALUE_OPTIONS_H_
