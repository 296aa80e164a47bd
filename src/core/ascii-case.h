// SPDX-License-Identifier: Apache-2.0
// Letter-case helpers that touch ASCII A-Z only, as every comparison of
// types, option names and (on Windows) names does.
#ifndef BROVANTA_CORE_ASCII_CASE_H_
#define BROVANTA_CORE_ASCII_CASE_H_

#include <string>

// True for the ASCII digits 0 to 9 (whatever the locale; int to take what
// a stream's get gives).
inline bool isAsciiDigit(int c) { return c >= '0' && c <= '9'; }
char asciiLower(char c);
std::string asciiLowerCopy(const std::string& text);
// True when a and b are equal once ASCII capitals count as small letters.
bool equalsIgnoringCase(const std::string& a, const std::string& b);
// True when the first n characters of text equal prefix (of length n),
// ignoring ASCII case.
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix);

#endif  // BROVANTA_CORE_ASCII_CASE_H_
