// SPDX-License-Identifier: Apache-2.0
// JSON strings from bytes that need not be UTF-8, and base64.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/json-text.h"

// Compares a JSON string writer, a UTF-8 check and a base64 encoder with tables of exact expected
// bytes. The tests share no state, and a failing row does not stop the rows after it.
TEST(JsonText, WellFormedUtf8IsKeptAndEveryOtherByteIsMarked) {
  // clang-format off
  struct Case {
    const char* why;
    std::string bytes;
    // Judges the bytes alone: control characters need escapes in the JSON, yet are well-formed
    // UTF-8.
    bool utf8;
    // Includes the enclosing quotes. Each byte of a bad sequence gives its own U+FFFD (EF BF BD),
    // so the cut-short E2 82 gives two.
    std::string json;
  } cases[] = {
      {"plain", "in/a.ps", true, "\"in/a.ps\""},
      {"two, three and four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84", true,
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84\""},
      {"quote, backslash and control characters escaped", "a\"b\\c\td\ne\x01\x7F", true,
       "\"a\\\"b\\\\c\\u0009d\\u000ae\\u0001\x7F\""},
      {"Latin-1", "caf\xE9.ps", false, "\"caf\xEF\xBF\xBD.ps\""},
      {"a stray continuation byte", "a\x80z", false, "\"a\xEF\xBF\xBDz\""},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF", false,
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a surrogate", "\xED\xA0\x80", false, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false,
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut short at the end", "ab\xE2\x82", false, "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"the highest and the first after the surrogates", "\xF4\x8F\xBF\xBF\xEE\x80\x80", true,
       "\"\xF4\x8F\xBF\xBF\xEE\x80\x80\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(isUtf8(c.bytes), c.utf8) << c.why;
    EXPECT_EQ(jsonString(c.bytes), c.json) << c.why;
  }
}

TEST(JsonText, Base64AsRfc4648GivesIt) {
  // Lengths 0 to 6 cover each remainder by three, hence two, one or no "=" at the end. The last
  // row passes its length, 6, since the bare literal would end before its zero byte.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Any byte, a zero byte included.
      {std::string("caf\xE9\xFF\0", 6), "Y2Fm6f8A"},
  };
  for (const auto& vector : vectors) EXPECT_EQ(base64(vector.first), vector.second);
}
