// SPDX-License-Identifier: Apache-2.0
#include "jobs/page-selection.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace {

// Ghostscript refuses argument files nested deeper.
constexpr int kMostArgumentFileDepth = 9;

bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

// A page number as Ghostscript's -d reads one: decimal digits, at least 1.
std::optional<int> pageNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int number = std::stoi(text);
  if (number < 1) return std::nullopt;
  return number;
}

// A PageList: "even" or "odd", or page numbers and ranges ("3", "5-9",
// "12-" to the end) apart by commas, ascending, as Ghostscript demands.
// Nothing for any other form (its newer spellings included): the count is
// then not worked out.
std::optional<PageSelection> pageList(const std::string& text) {
  PageSelection selection;
  selection.kind = PageSelection::Kind::Chosen;
  if (text == "even" || text == "odd") {
    selection.ranges.push_back(PageSelection::Range{});
    selection.parity = text == "even" ? 2 : 1;
    return selection;
  }
  std::size_t at = 0;
  int after = 0;  // the last page of the ranges so far; -1: open to the end
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    const std::size_t dash = item.find('-');
    const std::optional<int> first = pageNumber(item.substr(0, dash));
    std::optional<int> last = first;
    if (dash != std::string::npos) {
      last = dash + 1 == item.size() ? std::optional<int>(0) : pageNumber(item.substr(dash + 1));
    }
    if (!first || !last || after < 0 || *first <= after || (*last != 0 && *last < *first)) {
      return std::nullopt;
    }
    selection.ranges.push_back(PageSelection::Range{*first, *last});
    after = *last == 0 ? -1 : *last;
    at = comma + 1;
  }
  return selection;
}

// Reads the words of Ghostscript's arguments into *expanded, each argument
// file in its place. False when one cannot be read.
bool expandArguments(const std::vector<std::string>& words, const ArgumentFileReader& readFile,
                     int depth, std::vector<std::string>* expanded) {
  for (const std::string& word : words) {
    if (word.empty() || word[0] != '@') {
      expanded->push_back(word);
      continue;
    }
    std::string text;
    std::vector<std::string> inner;
    if (depth >= kMostArgumentFileDepth || !readFile(word.substr(1), &text) ||
        !readArgumentFileText(text, &inner) ||
        !expandArguments(inner, readFile, depth + 1, expanded)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int PageSelection::pagesWritten(int declared) const {
  if (kind == Kind::Whole) return declared;
  if (kind == Kind::Unknown || declared <= 0) return 0;
  int pages = 0;
  for (const Range& range : ranges) {
    const int last = range.last == 0 ? declared : std::min(range.last, declared);
    for (int page = range.first; page <= last; ++page) {
      if (parity == 0 || page % 2 == parity % 2) ++pages;
    }
  }
  return pages;
}

bool readArgumentFileText(const std::string& text, std::vector<std::string>* words) {
  std::size_t at = 0;
  const auto next = [&text, &at]() -> int {
    // A byte order mark, anywhere, is passed over.
    while (text.compare(at, 3, "\xEF\xBB\xBF") == 0) at += 3;
    return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1;
  };
  for (;;) {
    int c = next();
    while (c >= 0 && isBlank(c)) c = next();
    if (c < 0) return true;
    std::string word;
    bool quoted = false;
    // A "#" that begins a word, or follows a line end within one, starts
    // a comment.
    bool lineStart = true;
    // A quote opens only at the start of a word or of a value.
    bool valueStart = false;
    for (;;) {
      if (c < 0) {
        if (quoted) return false;
        break;
      }
      if (!quoted && isBlank(c)) break;
      if (c == '#' && lineStart) {
        while (c > 0 && !isLineEnd(c)) c = next();
        if (c == '\r') c = next();
        if (c == '\n') c = next();
        valueStart = false;
        continue;
      }
      if (c == '\\') {
        c = next();
        if (isLineEnd(c)) {
          if (c == '\r') c = next();
          if (c == '\n') c = next();
          lineStart = true;
          valueStart = false;
          continue;
        }
        // \" is a plain quote; any other backslash is kept.
        word += c == '"' ? '"' : '\\';
        if (c == '"') c = next();
        lineStart = false;
        valueStart = false;
        continue;
      }
      if (c == '"' && quoted) {
        // Closing only before a blank; else a plain quote.
        c = next();
        if (c >= 0 && isBlank(c)) break;
        word += '"';
        lineStart = false;
        valueStart = false;
        continue;
      }
      if (c == '"' && (word.empty() || valueStart)) {
        quoted = true;
      } else {
        word += static_cast<char>(c);
      }
      lineStart = isLineEnd(c);
      valueStart = c == '=' || c == '#';
      c = next();
    }
    if (!word.empty()) words->push_back(word);
  }
}

PageSelection ghostscriptPageSelection(const std::vector<std::string>& words,
                                       const ArgumentFileReader& readFile,
                                       std::vector<std::string>* expanded) {
  PageSelection unknown;
  unknown.kind = PageSelection::Kind::Unknown;
  expanded->clear();
  if (!expandArguments(words, readFile, 0, expanded)) return unknown;

  // The last definition of a name counts, as in Ghostscript. Each value
  // as its switch gives it: -d a number, -s a string.
  std::optional<std::string> firstPage, lastPage, list;
  for (const std::string& word : *expanded) {
    if (word.size() < 3 || word[0] != '-' ||
        std::string("dDsS").find(word[1]) == std::string::npos) {
      continue;
    }
    // "#" stands for "=" where no "=" is given.
    std::size_t equals = word.find('=');
    if (equals == std::string::npos) equals = word.find('#');
    const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
    const bool number = word[1] == 'd' || word[1] == 'D';
    std::optional<std::string>* value = name == "FirstPage"  ? &firstPage
                                        : name == "LastPage" ? &lastPage
                                        : name == "PageList" ? &list
                                                             : nullptr;
    if (value == nullptr) continue;
    // -dFirstPage alone is true, and a PageList is a string: neither is
    // what Ghostscript takes here, and an empty value reads as none.
    const bool taken = equals != std::string::npos && number == (value != &list);
    *value = taken ? word.substr(equals + 1) : std::string();
  }
  if (!firstPage && !lastPage && !list) return PageSelection();
  // Which of a PageList and a first or last page wins differs between
  // Ghostscript's interpreters.
  if (list && (firstPage || lastPage)) return unknown;
  if (list) return pageList(*list).value_or(unknown);
  PageSelection selection;
  selection.kind = PageSelection::Kind::Chosen;
  const std::optional<int> first = firstPage ? pageNumber(*firstPage) : std::optional<int>(1);
  const std::optional<int> last = lastPage ? pageNumber(*lastPage) : std::optional<int>(0);
  if (!first || !last) return unknown;
  // A last page before the first chooses none.
  if (*last == 0 || *last >= *first) selection.ranges.push_back({*first, *last});
  return selection;
}
