// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/value-options.h"
#include "support/test-support.h"

TEST(OptionValueCount, MatchesWholeNamesWithoutCaseInBothForms) {
  // clang-format off
  struct Case {
    const char* argument;
    int values;
  } cases[] = {
      {"-resize", 1},   {"-RESIZE", 1},  {"-Resize", 1},
      {"-gaussian", 1}, {"-GAUSSIAN", 1}, {"-icongeometry", 1},
      // Hyphens inside names are part of the name.
      {"-sampling-factor", 1}, {"-virtual-pixel", 1}, {"-text-font", 1},
      // Options of today's ImageMagick that the oldest list missed.
      {"-thumbnail", 1}, {"-extent", 1}, {"-resample", 1}, {"-alpha", 1}, {"-define", 1},
      // Two values each.
      {"-distort", 2}, {"-set", 2}, {"-annotate", 2}, {"-evaluate", 2}, {"-function", 2},
      {"-morphology", 2}, {"-sparse-color", 2}, {"-statistic", 2}, {"-limit", 2},
      // The plus forms take what ImageMagick gives them: most reset a
      // setting and take nothing.
      {"+repage", 0}, {"+append", 0}, {"+resize", 0}, {"+profile", 1}, {"+write", 1},
      {"+distort", 2}, {"+set", 1}, {"+define", 1}, {"+Level", 1},
      // Only a whole match counts: neither prefixes nor extensions.
      {"-resize50%", 0}, {"-res", 0}, {"-resize=", 0}, {"+", 0}, {"+x.jpg", 0},
      // Ghostscript switches carry their value inside the argument.
      {"-sDEVICE=jpeggray", 0}, {"-dSAFER", 0}, {"-r300", 0},
      // Options without a value; display's "-update seconds" is the
      // program's own -update.
      {"-trim", 0}, {"-monochrome", 0}, {"-update", 0},
      {"@list.txt", 0}, {"-", 0}, {"", 0}, {"resize", 0},
      // First, last and a capitalised name of the oldest list.
      {"-affine", 1}, {"-write", 1}, {"-iconGeometry", 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(optionValueCount(c.argument), c.values) << c.argument;
  }
}

#ifndef _WIN32
namespace {

// The options of an ImageMagick "-help" listing that show argument words,
// with how many they show. Each option line starts with two blanks and
// the option; its description starts in column 24, or on the next line
// when the option and its arguments are wider than 20 characters.
std::vector<std::pair<std::string, int>> optionsWithArguments(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string continuation(23, ' ');
  std::vector<std::pair<std::string, int>> options;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() < 4 || line.compare(0, 2, "  ") != 0 || (line[2] != '-' && line[2] != '+') ||
        line[3] == ' ') {
      continue;
    }
    const bool next = i + 1 < lines.size() && lines[i + 1].compare(0, 23, continuation) == 0;
    // A synopsis of exactly 20 characters is followed by one blank only.
    const bool describedAlongside =
        line.size() > 23 && line[22] == ' ' && (line[21] == ' ' || !next);
    std::istringstream words(describedAlongside ? line.substr(2, 20) : line);
    std::string option;
    words >> option;
    int count = 0;
    for (std::string word; words >> word;) ++count;
    if (count > 0) options.emplace_back(option, count);
  }
  return options;
}

}  // namespace

TEST(OptionValueCount, AgreesWithTheInstalledImageMagicksHelp) {
  int listings = 0;
  for (const char* program : {"/usr/bin/convert", "/usr/bin/magick"}) {
    if (!pathExists(program)) continue;
    TempDir dir;
    RunResult result = runProgram(program, {"-help"}, dir.path(), {"PATH=/usr/bin:/bin"});
    const auto options = optionsWithArguments(result.output);
    // A listing that shows nothing is no listing: the parse went wrong.
    ASSERT_GT(options.size(), 50u) << program << "\n" << result.output;
    for (const auto& option : options) {
      EXPECT_EQ(optionValueCount(option.first), option.second) << program << " " << option.first;
    }
    ++listings;
  }
  if (listings == 0) GTEST_SKIP() << "no ImageMagick installed (apt-get install imagemagick)";
}
#endif
