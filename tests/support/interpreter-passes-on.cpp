// SPDX-License-Identifier: Apache-2.0
#include "support/interpreter-passes-on.h"

#include <cstring>

namespace {

// What cmd acts on outside its quote state; "(" only where it opens the
// command.
bool acts(char c) { return c != '\0' && std::strchr("&|<>", c) != nullptr; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool interpreterPassesOn(const std::string& interpreterText, std::string* passedOn) {
  // The double quotes that cmd strips from a text that begins with one.
  std::string::size_type first = std::string::npos;
  std::string::size_type last = std::string::npos;
  if (!interpreterText.empty() && interpreterText[0] == '"') {
    first = 0;
    const std::string::size_type candidate = interpreterText.rfind('"');
    if (candidate != 0) last = candidate;
  }
  passedOn->clear();
  bool quoted = false;
  bool atStart = true;  // only blanks so far
  for (std::string::size_type i = 0; i < interpreterText.size(); ++i) {
    const char c = interpreterText[i];
    if (i == first || i == last) continue;
    const bool opens = atStart;
    atStart = atStart && isBlank(c);
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '^') {
      // A caret at the very end escapes nothing and is dropped.
      if (++i < interpreterText.size()) *passedOn += interpreterText[i];
      continue;
    } else if (!quoted && (acts(c) || (opens && c == '('))) {
      return false;
    }
    *passedOn += c;
  }
  return true;
}
