// SPDX-License-Identifier: Apache-2.0
#include "support/reference-page-count.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The input bytes, read front to back.
struct ByteStream {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;

  int peek() const { return position < size ? data[position] : EOF; }
  int get() { return position < size ? data[position++] : EOF; }
};

// True, with the stream just past the marker, when the marker stands in the
// rest of the stream; false when the stream ended first.
bool referenceScan(ByteStream& in, const char* marker) {
  const std::size_t n = std::strlen(marker);
  char window[16];
  for (std::size_t i = 0; i < n; ++i) {
    const int c = in.get();
    if (c == EOF) return false;
    window[i] = static_cast<char>(c);
  }
  for (;;) {
    if (std::memcmp(window, marker, n) == 0) return true;
    const int c = in.get();
    if (c == EOF) return false;
    std::memmove(window, window + 1, n - 1);
    window[n - 1] = static_cast<char>(c);
  }
}

// The white space of C's isspace in the "C" locale.
bool isCSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer as the program reads it: white space and a sign are
// consumed, then every digit. A number beyond int gives INT_MAX, or
// INT_MIN when negative. False, after consuming white space and sign, when
// no digit follows.
bool referenceInteger(ByteStream& in, int* value) {
  while (isCSpace(in.peek())) in.get();
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
  if (in.peek() < '0' || in.peek() > '9') return false;
  // The digits as text, without leading zeros, compared with the limit's.
  std::string digits;
  while (in.peek() >= '0' && in.peek() <= '9') {
    const char digit = static_cast<char>(in.get());
    if (digits.empty() && digit == '0') continue;
    digits += digit;
  }
  const std::string limit = negative ? "2147483648" : "2147483647";
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    *value = negative ? INT_MIN : INT_MAX;
    return true;
  }
  long long magnitude = 0;
  for (char digit : digits) magnitude = magnitude * 10 + (digit - '0');
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// The count after the last "%%Pages: " that lies wholly within the final
// 64 KiB, or 0.
int referenceTrailer(const std::uint8_t* data, std::size_t size) {
  const std::size_t windowStart = size > 64 * 1024 ? size - 64 * 1024 : 0;
  std::size_t last = 0;
  bool found = false;
  ByteStream in{data, size, windowStart};
  while (referenceScan(in, "%%Pages: ")) {
    last = in.position;
    found = true;
  }
  if (!found) return 0;
  ByteStream number{data, size, last};
  int pages = 0;
  return referenceInteger(number, &pages) ? pages : 0;
}

// True when the bytes at position begin with text.
bool startsWith(const std::uint8_t* data, std::size_t size, std::size_t position,
                const char* text) {
  const std::size_t n = std::strlen(text);
  return size - position >= n && std::memcmp(data + position, text, n) == 0;
}

// The "%%Page:" lines outside embedded documents: the lines of every
// "%%BeginDocument" up to its "%%EndDocument" are left out.
int referencePageLines(const std::uint8_t* data, std::size_t size) {
  int lines = 0;
  int embedded = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0 && data[i - 1] != '\n' && data[i - 1] != '\r') continue;
    if (startsWith(data, size, i, "%%Page:")) {
      if (embedded == 0) ++lines;
    } else if (startsWith(data, size, i, "%%BeginDocument")) {
      ++embedded;
    } else if (startsWith(data, size, i, "%%EndDocument") && embedded > 0) {
      --embedded;
    }
  }
  return lines;
}

}  // namespace

int referencePostScriptPages(const std::uint8_t* data, std::size_t size) {
  ByteStream in{data, size, 0};
  int pages = 0;
  if (referenceScan(in, "%%Pages: ") && !referenceInteger(in, &pages)) {
    pages = 0;
    const char deferred[] = "(atend)";
    bool defers = true;
    for (const char* c = deferred; *c != '\0' && defers; ++c) {
      defers = in.get() == static_cast<unsigned char>(*c);
    }
    if (defers) pages = referenceTrailer(data, size);
  }
  const int lines = referencePageLines(data, size);
  return lines > 0 && lines > pages ? lines : pages;
}

int referencePdfPages(const std::uint8_t* data, std::size_t size) {
  ByteStream in{data, size, 0};
  int pages = 0;
  while (referenceScan(in, "/Type /Pages") && referenceScan(in, "/Count ")) {
    int count = 0;
    if (referenceInteger(in, &count) && count > pages) pages = count;
  }
  return pages;
}
