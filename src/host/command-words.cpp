#include "host/command-words.h"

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
