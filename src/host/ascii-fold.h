// SPDX-License-Identifier: Apache-2.0
// Letter case as the Windows host compares names: ASCII A-Z only, every
// other byte as it stands. Header only; the layers above have their own in
// core/ascii-case.h.
#ifndef BROVANTA_HOST_ASCII_FOLD_H_
#define BROVANTA_HOST_ASCII_FOLD_H_

#include <cstring>
#include <string>

inline char asciiFolded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when text and other are equal once ASCII capitals count as small
// letters.
inline bool asciiEqualsFolded(const std::string& text, const char* other) {
  if (text.size() != std::strlen(other)) return false;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (asciiFolded(text[i]) != asciiFolded(other[i])) return false;
  }
  return true;
}

#endif  // BROVANTA_HOST_ASCII_FOLD_H_
