// SPDX-License-Identifier: Apache-2.0
#include "core/ascii-case.h"

// Folds by comparing byte values, so the locale has no say and bytes outside A-Z stay as they are.
// The copy, equality and prefix functions all rest on this one, so they agree on what matches.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowerCopy(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = asciiLower(c);
  return lower;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::string::size_type i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}
