// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "host/command-words.h"

TEST(CommandWords, StripOuterQuotesAsCmdDoes) {
  EXPECT_EQ(stripOuterQuotes("\"gs -q \"a b.ps\"\""), "gs -q \"a b.ps\"");
  EXPECT_EQ(stripOuterQuotes("pacomp -a \"x.gz\" \"x.eps\""), "pacomp -a \"x.gz\" \"x.eps\"");
  EXPECT_EQ(stripOuterQuotes("\"lonely"), "lonely");
  EXPECT_EQ(stripOuterQuotes(""), "");
}

TEST(CommandWords, SplitByTheWindowsRules) {
  // clang-format off
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"convert  -trim \"in/a.eps\" \"out/a.png\"", {"convert", "-trim", "in/a.eps", "out/a.png"}},
      // Quotes group blanks and shell characters alike; nothing else is special.
      {"c \"a b;$(x)`y`|&<>.ps\"", {"c", "a b;$(x)`y`|&<>.ps"}},
      {"c\t\"\" x", {"c", "", "x"}},
      {"c a\"b c\"d", {"c", "ab cd"}},
      // Backslashes are literal except before a quote.
      {"c a\\b\\\\c", {"c", "a\\b\\\\c"}},
      {"c \"a\\\\\" b", {"c", "a\\", "b"}},
      {"c \"a\\\"b\"", {"c", "a\"b"}},
      {"c '$HOME' %PATH%", {"c", "'$HOME'", "%PATH%"}},
      {"   ", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(splitCommandWords(c.text), c.words) << c.text;
  }
}
