// SPDX-License-Identifier: Apache-2.0
// Texts as JSON writes them, for the report file. File names are bytes,
// not always UTF-8 (a Linux name in Latin-1, a Windows name in the ANSI
// code page); JSON strings are Unicode. A name that is not UTF-8 is
// written readable, with U+FFFD for each byte that breaks it, and exactly,
// as base64 of its bytes beside it (see RunReport).
#ifndef BROVANTA_CORE_JSON_TEXT_H_
#define BROVANTA_CORE_JSON_TEXT_H_

#include <string>

// True when text is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing past U+10FFFF, nothing cut short.
bool isUtf8(const std::string& text);

// text as a JSON string, double quotes included: well-formed UTF-8 as it
// is; '"', '\' and the control characters escaped; each byte that is no
// part of well-formed UTF-8 as U+FFFD.
std::string jsonString(const std::string& text);

// The base64 of bytes (RFC 4648: "A-Z a-z 0-9 + /", padded with "=").
std::string base64(const std::string& bytes);

#endif  // BROVANTA_CORE_JSON_TEXT_H_
