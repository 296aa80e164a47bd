// SPDX-License-Identifier: Apache-2.0
// A short digest of a text that is the same on every run and every host
// (64-bit FNV-1a): for noticing that a text has changed, or that a line
// was cut short or garbled, never for security.
#ifndef BROVANTA_CORE_TEXT_DIGEST_H_
#define BROVANTA_CORE_TEXT_DIGEST_H_

#include <string>
#include <string_view>

// 16 lower-case hexadecimal digits.
std::string textDigest(std::string_view text);

// True when digits are text's digest: the test of a stored digest, made
// without a string of its own for each.
bool hasTextDigest(std::string_view text, std::string_view digits);

#endif  // BROVANTA_CORE_TEXT_DIGEST_H_
