// SPDX-License-Identifier: Apache-2.0
// The recipe's handed-on words: read back from the text the argument loop
// writes, as typed (blanks, quotes and backslashes included), and handed
// on alike by the one-file commands and the group commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/argument-loop.h"
#include "host/command-words.h"
#include "jobs/conversion-recipe.h"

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

}  // namespace
