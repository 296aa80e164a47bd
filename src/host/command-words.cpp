// SPDX-License-Identifier: Apache-2.0
#include "host/command-words.h"

#include <cstring>

namespace {

// The characters cmd acts on outside its quote state anywhere in a plain
// command; the caret first. "(" and ")" are not among them: only a "("
// that opens the command starts a block, and elsewhere both are plain
// characters, which Wine's cmd even passes on with the caret in front.
constexpr const char* kInterpreterSpecials = "^&|<>";

bool isInterpreterSpecial(char c) {
  return c != '\0' && std::strchr(kInterpreterSpecials, c) != nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The positions of the double quotes that cmd strips from a text that
// begins with one: the first and the last. npos for both otherwise.
void outerQuotes(const std::string& text, std::string::size_type* first,
                 std::string::size_type* last) {
  *first = std::string::npos;
  *last = std::string::npos;
  if (text.empty() || text[0] != '"') return;
  *first = 0;
  std::string::size_type candidate = text.rfind('"');
  if (candidate != 0) *last = candidate;
}

}  // namespace

std::string stripOuterQuotes(const std::string& text) {
  if (text.empty() || text[0] != '"') return text;
  std::string rest = text.substr(1);
  std::string::size_type last = rest.rfind('"');
  if (last != std::string::npos) rest.erase(last, 1);
  return rest;
}

std::vector<std::string> splitCommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  std::string::size_type i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\\') {
      std::string::size_type run = 0;
      while (i < text.size() && text[i] == '\\') {
        ++run;
        ++i;
      }
      inWord = true;
      if (i < text.size() && text[i] == '"') {
        word.append(run / 2, '\\');
        if (run % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
    ++i;
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string caretEscapedForInterpreter(const std::string& text) {
  std::string::size_type first;
  std::string::size_type last;
  outerQuotes(text, &first, &last);
  std::string escaped;
  bool quoted = false;
  bool atStart = true;  // only blanks so far
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i != first && i != last) {
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (isInterpreterSpecial(c) || (atStart && c == '('))) {
        escaped += '^';
      }
      atStart = atStart && isBlank(c);
    }
    escaped += c;
  }
  return escaped;
}
