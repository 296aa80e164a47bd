// SPDX-License-Identifier: Apache-2.0
// The recipe's handed-on words: read back from the text the argument loop
// writes, as typed (blanks, quotes and backslashes included), and handed
// on alike by the one-file commands and the group commands; and the pages
// they choose, argument files read as Ghostscript reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/argument-loop.h"
#include "host/command-words.h"
#include "host/platform.h"
#include "jobs/conversion-recipe.h"
#include "jobs/page-selection.h"
#include "support/test-support.h"

namespace {

// The run plan of args, as the command line gives it, for engine.
RunPlan planOf(const std::vector<std::string>& args, EngineKind engine, const char* inputType,
               const char* outputType) {
  RunPlan plan;
  CommandLine commandLine;
  readArguments(args, plan.settings, &commandLine);
  plan.settings.inputType = inputType;
  plan.settings.outputType = outputType;
  plan.engine.kind = engine;
  plan.engine.command = "conv";
  plan.engine.mogrifyCommand = "mogrify";
  return plan;
}

// The arguments a command text gives its program, the program first.
std::vector<std::string> argumentsOf(const std::string& command) {
  return splitCommandWords(stripOuterQuotes(command));
}

// words stand in args, one after another.
bool handsOnInOrder(const std::vector<std::string>& args, const std::vector<std::string>& words) {
  return std::search(args.begin(), args.end(), words.begin(), words.end()) != args.end();
}

const std::vector<std::vector<std::string>> kHandedOn = {
    {},
    {"-dTextAlphaBits=4", "-r150"},
    {"-sPAPERSIZE=a4", "-sTitle=two words"},
    {"-sPath=C:\\My Files\\"},  // a blank, and a backslash before the closing quote
    {"-sName=say \\\"hi\\\""},  // backslashes before quotes
    {"-sQuote=\"", "-dX"},      // a lone quote
    {"-sTab=a\tb", "-sAmp=a&b"},
};

TEST(ConversionRecipe, HandedOnWordsAreTheArgumentsTyped) {
  for (const std::vector<std::string>& words : kHandedOn) {
    std::vector<std::string> args = words;
    args.push_back("in.ps");
    const ConversionRecipe recipe = recipeOf(planOf(args, EngineKind::Ghostscript, "ps", "png"));
    EXPECT_EQ(recipe.handedOnWords, words) << recipe.handedOn;
  }
}

TEST(ConversionRecipe, OneFileAndGroupCommandsHandOnTheSameWords) {
  for (const std::vector<std::string>& words : kHandedOn) {
    const ConversionRecipe gs = recipeOf(planOf(words, EngineKind::Ghostscript, "ps", "png"));
    OutputSet outputs;
    const std::vector<std::string> alone = argumentsOf(ghostscriptCommand(gs, "in.ps", outputs));
    const std::vector<std::string> grouped = argumentsOf(ghostscriptGroupHead(gs) + "\"");
    EXPECT_TRUE(handsOnInOrder(alone, words)) << gs.handedOn;
    EXPECT_TRUE(handsOnInOrder(grouped, words)) << gs.handedOn;
    // The group's command is the one-file command's up to the output file.
    EXPECT_TRUE(std::equal(grouped.begin(), grouped.end() - 1, alone.begin())) << gs.handedOn;

    const ConversionRecipe im = recipeOf(planOf(words, EngineKind::ImageMagick, "eps", "png"));
    const std::vector<std::string> convert =
        argumentsOf(imageMagickCommand(im, "in.eps", "out.png"));
    const std::vector<std::string> mogrify = argumentsOf(mogrifyGroupHead(im) + "\"");
    EXPECT_TRUE(handsOnInOrder(convert, words)) << im.handedOn;
    EXPECT_TRUE(handsOnInOrder(mogrify, words)) << im.handedOn;
    // Both trim an EPS input first.
    EXPECT_EQ(convert[1], "-trim") << im.handedOn;
    EXPECT_EQ(mogrify[2], "-trim") << im.handedOn;
  }
}

// What the program adds depends on the words it hands on: its own -trim
// and device give way to the user's, found in any word, as they have
// always been found in the handed-on text.
TEST(ConversionRecipe, OwnSwitchesGiveWayToHandedOnOnes) {
  struct Case {
    std::vector<std::string> words;
    bool trims;      // ImageMagick, EPS input
    bool ownDevice;  // Ghostscript, png output
  };
  const Case cases[] = {
      {{}, true, true},
      {{"-trim"}, false, true},
      {{"-x-trim"}, false, true},
      {{"+trim"}, true, true},
      {{"-sDEVICE=pngalpha"}, true, false},
      {{"-sOutputICCProfile=x", "-dX"}, true, true},
      {{"-sdevice=png16m"}, true, true},  // Ghostscript's names are case-sensitive
  };
  for (const Case& c : cases) {
    const ConversionRecipe im = recipeOf(planOf(c.words, EngineKind::ImageMagick, "eps", "png"));
    EXPECT_EQ(im.trims(), c.trims) << im.handedOn;
    const ConversionRecipe gs = recipeOf(planOf(c.words, EngineKind::Ghostscript, "ps", "png"));
    EXPECT_EQ(gs.switches.find(" -sDEVICE=png16m") != std::string::npos, c.ownDevice)
        << gs.handedOn;
    EXPECT_EQ(gs.device, "png16m") << gs.handedOn;
  }
}

// The pages Ghostscript writes of a document, as the handed-on words
// choose them: 0 where that is not known (the outputs are then numbered
// unpadded and checked from the first page on).
TEST(ConversionRecipe, HandedOnPageChoicesGiveThePagesWritten) {
  struct Case {
    std::vector<std::string> words;
    int declared;
    int written;
  };
  const Case cases[] = {
      {{}, 3, 3},
      {{"-r20"}, 0, 0},
      {{"-dFirstPage=2"}, 3, 2},
      {{"-dFirstPage#2"}, 3, 2},  // "#" stands for "="
      {{"-DFirstPage=2"}, 3, 2},
      {{"-dLastPage=2"}, 12, 2},
      {{"-dFirstPage=2", "-dLastPage=7"}, 12, 6},
      {{"-dLastPage=7"}, 3, 3},  // no pages past the document's end
      {{"-dFirstPage=5"}, 3, 0},
      {{"-dFirstPage=3", "-dLastPage=2"}, 3, 0},
      {{"-dFirstPage=2", "-dFirstPage=3"}, 3, 1},  // the last one counts
      {{"-dFirstPage=2"}, 0, 0},                   // no count declared
      {{"-sPageList=1,3"}, 3, 2},
      {{"-sPageList=2-"}, 12, 11},
      {{"-sPageList=1,5-7,10-"}, 12, 7},
      {{"-sPageList=2-20"}, 12, 11},
      {{"-sPageList=even"}, 5, 2},
      {{"-sPageList=odd"}, 5, 3},
      {{"-sPageList#1,3"}, 3, 2},
      // Names that Ghostscript does not read as page choices.
      {{"-dfirstpage=2"}, 3, 3},
      {{"-dFirstPages=2"}, 3, 3},
      // Choices not worked out: the count is unknown.
      {{"-sPageList=3,1"}, 3, 0},
      {{"-sPageList=1-3,2"}, 3, 0},
      {{"-sPageList=odd:1-3"}, 3, 0},
      {{"-sPageList="}, 3, 0},
      {{"-sPageList=\"1,3\""}, 3, 0},  // quotes group in argument files only
      {{"-dPageList=1"}, 3, 0},
      {{"-sFirstPage=2"}, 3, 0},
      {{"-dFirstPage"}, 3, 0},
      {{"-dFirstPage=0"}, 3, 0},
      {{"-dFirstPage=two"}, 3, 0},
      {{"-dFirstPage=1", "-sPageList=3"}, 3, 0},
  };
  for (const Case& c : cases) {
    const ConversionRecipe recipe = recipeOf(planOf(c.words, EngineKind::Ghostscript, "ps", "png"));
    EXPECT_EQ(recipe.pages.pagesWritten(c.declared), c.written)
        << recipe.handedOn << " of " << c.declared;
  }
  // Only Ghostscript reads them.
  const ConversionRecipe im =
      recipeOf(planOf({"-dFirstPage=2"}, EngineKind::ImageMagick, "ps", "png"));
  EXPECT_TRUE(im.pages.whole());
}

// An argument file (@name) is read once, by the recipe, as Ghostscript
// reads it, and its words count as if they stood in its place.
TEST(ConversionRecipe, ArgumentFilesChoosePagesAsTheirWordsWould) {
  TempDir dir;
  const std::string at = "@" + dir.path() + kDirSeparator;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::vector<std::string> words;
    int written;  // of 12 declared pages
  };
  const Case cases[] = {
      {"a page choice", {{"first", "-dFirstPage=2\n"}}, {at + "first"}, 11},
      {"a page choice after it wins",
       {{"first", "-dFirstPage=2"}},
       {at + "first", "-dFirstPage=4"},
       9},
      {"blanks and line ends apart",
       {{"both", "  -r20\t-dFirstPage=3\r\n-dLastPage=4 "}},
       {at + "both"},
       2},
      {"a comment", {{"comment", "# -dFirstPage=2\n-r20 #-dLastPage=2\n"}}, {at + "comment"}, 12},
      {"a joined line", {{"joined", "-sPageList=1,\\\n3"}}, {at + "joined"}, 2},
      {"quotes", {{"quoted", "\"-sPageList=1,3\" -sTitle=\"two words\"\n"}}, {at + "quoted"}, 2},
      {"nested", {{"outer", at + "inner"}, {"inner", "-dLastPage=5"}}, {at + "outer"}, 5},
      {"nothing chosen", {{"plain", "-r20 -dTextAlphaBits=4"}}, {at + "plain"}, 12},
      // What cannot be read leaves the count unknown.
      {"a file that is not there", {}, {at + "missing"}, 0},
      {"a quote left open", {{"open", "\"-dFirstPage=2"}}, {at + "open"}, 0},
      {"a file naming itself", {{"self", at + "self"}}, {at + "self"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& file : c.files)
      writeFile(dir.path() + kDirSeparator + file.first, file.second);
    const ConversionRecipe recipe = recipeOf(planOf(c.words, EngineKind::Ghostscript, "ps", "png"));
    EXPECT_EQ(recipe.pages.pagesWritten(12), c.written) << recipe.handedOn;
  }
}

TEST(ConversionRecipe, ArgumentFileTextIsSplitAsGhostscriptSplitsIt) {
  struct Case {
    std::string text;
    bool read;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", true, {}},
      {"-r20\n\t-q  -dX\r\n", true, {"-r20", "-q", "-dX"}},
      {"-sTitle=\"two words\"\n", true, {"-sTitle=two words"}},
      {"\"a b\" c", true, {"a b", "c"}},
      {"a\"b \"c\"d\" e", true, {"a\"b", "c\"d", "e"}},  // plain quotes
      {"-sQ=\\\"x", true, {"-sQ=\"x"}},
      {"#-dFirstPage=2\n-dY", true, {"-dY"}},
      {"  # indented\n-dY", true, {"-dY"}},
      {"-dA#2 x#y", true, {"-dA#2", "x#y"}},  // "#" within a word is the word's
      {"-sP=C:\\dir\\f", true, {"-sP=C:\\dir\\f"}},
      {"-sP=a\\\nb", true, {"-sP=ab"}},
      {"\xEF\xBB\xBF-dX", true, {"-dX"}},
      {"\"open", false, {}},
      {"\"closed by the end\"", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    EXPECT_EQ(readArgumentFileText(c.text, &words), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(words, c.words) << c.text;
    }
  }
}

}  // namespace
