// SPDX-License-Identifier: Apache-2.0
// Grouped runs (-group) through the fake converters, on every host: the
// group's command reaches the converter whole (through cmd.exe on
// Windows), each file's outputs come out under its own names and numbers,
// a file its group fails runs again alone, and the lines are the same at
// every -jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "jobs/output-record.h"
#include "support/test-support.h"

namespace {

std::string pages(int count) {
  return "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(count) + "\n%%EndComments\n";
}

// The output names a run left, sorted, with the temporary directories
// among them if any were left.
std::vector<std::string> outputNames(const Sandbox& sandbox) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.at("out"))) {
    // The record of the outputs is looked at by tests of its own.
    if (entry.path().filename() == kRecordName) continue;
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int groupCalls(const Sandbox& sandbox) {
  int count = 0;
  for (const FakeCall& call : sandbox.calls()) {
    const bool ghostscriptGroup =
        std::find(call.args.begin(), call.args.end(), "-c") != call.args.end();
    count += ghostscriptGroup || call.program == "mogrify";
  }
  return count;
}

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

}  // namespace

TEST(GroupedCommands, EachDocumentGetsItsOwnPagesAndAFailedOneRunsAlone) {
  // Page counts run on across a group's documents; parentheses and blanks
  // in a name go into PostScript strings and through the interpreter.
  const std::vector<std::pair<std::string, int>> inputs = {
      {"a", 2}, {"b", 1}, {"bad", 2}, {"c", 3}, {"sp ace (1)", 2}};
  std::string lines[2];
  for (int jobs : {1, 2}) {
    SCOPED_TRACE("-jobs=" + std::to_string(jobs));
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    sandbox.setEnv("FAKECONV_FAIL_ON", "bad");
    sandbox.setEnv("FAKECONV_EXIT", "1");
    makeDirectories(sandbox.at("in"));
    // A group reads an input by a name of its own: "bad" is in the text.
    for (const auto& [name, count] : inputs)
      writeFile(sandbox.at("in/" + name + ".ps"), pages(count) + "%" + name + "\n");
    const RunResult result = sandbox.run({"-group", "-gs", "-jobs=" + std::to_string(jobs),
                                          nativePath("in/*.ps"), nativePath("out/*.png")});
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_EQ(outputNames(sandbox),
              (std::vector<std::string>{"a1.png", "a2.png", "b.png", "c1.png", "c2.png", "c3.png",
                                        "sp ace (1)1.png", "sp ace (1)2.png"}))
        << result.output;
    // One group a place, and the failed document once more alone.
    EXPECT_EQ(groupCalls(sandbox), jobs) << result.output;
    EXPECT_EQ(sandbox.calls().size(), static_cast<std::size_t>(jobs) + 1) << result.output;
    const std::string bad = nativePath("in/bad.ps") + " => " + nativePath("out/bad.png");
    EXPECT_TRUE(contains(result.output, ">>>Grouped Ghostscript run: " + bad + "...\n>>>\""))
        << result.output;
    EXPECT_TRUE(contains(result.output, "<<<" + bad + " has failed with exit code 1!\n"))
        << result.output;
    const std::string c = nativePath("in/c.ps") + " => " + nativePath("out/c.png");
    EXPECT_TRUE(contains(result.output, ">>>Grouped Ghostscript run: " + c + "...\n<<<" + c +
                                            " has been finished.\n"))
        << result.output;
    lines[jobs - 1] = withoutTemporaryDirectories(result.output);
  }
  EXPECT_EQ(lines[0], lines[1]);
}

// A file its group fails runs alone as a one-file run would: in place,
// unless an earlier output must stay until it is replaced.
TEST(GroupedCommands, AFileThatRunsAloneWritesWhereAOneFileRunWrites) {
  for (const bool earlierOutput : {false, true}) {
    SCOPED_TRACE(earlierOutput ? "an earlier output" : "no earlier output");
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    sandbox.setEnv("FAKECONV_FAIL_ON", "bad");
    sandbox.setEnv("FAKECONV_EXIT", "1");
    makeDirectories(sandbox.at("in"));
    makeDirectories(sandbox.at("out"));
    // A group reads an input by a name of its own: "bad" is in the text.
    for (const char* name : {"a", "bad"})
      writeFile(sandbox.at(std::string("in/") + name + ".ps"), pages(2) + "%" + name + "\n");
    if (earlierOutput) writeFile(sandbox.at("out/bad1.png"), "earlier");
    const std::string input = nativePath("in/bad.ps");
    const std::string output = nativePath("out/bad.png");
    // What a one-file run would echo for it now.
    const RunResult oneFile = sandbox.run({"-n", "-gs", input, output});
    const std::string echo = oneFile.output.substr(0, oneFile.output.find('\n') + 1);
    ASSERT_EQ(echo.compare(0, 3, ">>>"), 0) << oneFile.output;
    const RunResult result =
        sandbox.run({"-group", "-gs", nativePath("in/*.ps"), nativePath("out/*.png")});
    EXPECT_EQ(groupCalls(sandbox), 1) << result.output;
    const std::string grouped = ">>>Grouped Ghostscript run: " + input + " => " + output + "...\n";
    EXPECT_EQ(contains(result.output, grouped + echo), !earlierOutput) << result.output;
    EXPECT_EQ(contains(result.output, ".brovanta-partial-"), earlierOutput) << result.output;
    std::vector<std::string> names = {"a1.png", "a2.png"};
    if (earlierOutput) names.push_back("bad1.png");
    EXPECT_EQ(outputNames(sandbox), names) << result.output;
    if (earlierOutput) {
      EXPECT_EQ(readFile(sandbox.at("out/bad1.png")), "earlier");
    }
  }
}

TEST(GroupedCommands, MogrifyWritesEachFileUnderItsOwnName) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  sandbox.addConverter(converterName(kMogrifyFileName));
  sandbox.setEnv("FAKECONV_FAIL_ON", "bad");
  sandbox.setEnv("FAKECONV_EXIT", "1");
  makeDirectories(sandbox.at("in"));
  for (const char* name : {"a", "bad", "c d"})
    writeFile(sandbox.at(std::string("in/") + name + ".jpg"), "image");
  const RunResult result = sandbox.run({"-group", "-im", "-jobs=2", "-resize", "50x50",
                                        nativePath("in/*.jpg"), nativePath("out/*.png")});
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(outputNames(sandbox), (std::vector<std::string>{"a.png", "c d.png"})) << result.output;
  EXPECT_EQ(groupCalls(sandbox), 2) << result.output;
  // mogrify's message names the failed file, which runs again alone, to
  // its own message; the message of the group is not shown.
  EXPECT_FALSE(contains(result.output, "improper image header")) << result.output;
  const std::string bad = nativePath("in/bad.jpg") + " => " + nativePath("out/bad.png");
  EXPECT_TRUE(contains(result.output, ">>>Grouped ImageMagick mogrify run: " + bad + "...\n>>>\""))
      << result.output;
  EXPECT_TRUE(contains(result.output, "<<<" + bad + " has failed with exit code 1!\n"))
      << result.output;
}

TEST(GroupedCommands, DryRunShowsTheGroupedLinesAndRunsNothing) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/a.ps"), pages(2));
  const RunResult result =
      sandbox.run({"-n", "-group", "-gs", nativePath("in/*.ps"), nativePath("out/*.png")});
  const std::string a = nativePath("in/a.ps") + " => " + nativePath("out/a.png");
  EXPECT_TRUE(contains(result.output, ">>>Grouped Ghostscript run: " + a + "...\n<<<" + a +
                                          " would be converted.\n"))
      << result.output;
  EXPECT_TRUE(sandbox.calls().empty());
}

TEST(TimeLimit, AConverterPastItIsEndedAndFailsAndTheRunGoesOn) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/a.ps"), pages(1));
  writeFile(sandbox.at("in/slow.ps"), pages(1));
  // Only the converter of slow.ps sleeps, far past the limit.
  sandbox.setEnv("FAKECONV_SLEEP_MS", "600000");
  sandbox.setEnv("FAKECONV_SLEEP_ON", "slow");
  const RunResult result =
      sandbox.run({"-timeout=1", "-gs", nativePath("in/*.ps"), nativePath("out/*.png")});
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  const std::string slow = nativePath("in/slow.ps") + " => " + nativePath("out/slow.png");
  EXPECT_TRUE(contains(result.output,
                       "<<<" + slow + " has failed: it ran past the time limit of 1 second!\n"))
      << result.output;
  EXPECT_EQ(outputNames(sandbox), std::vector<std::string>{"a.png"}) << result.output;
}

TEST(TimeLimit, AValueThatIsNoNumberOfSecondsEndsTheRun) {
  for (const char* value : {"", "0", "-1", "2s", "31622401"}) {
    SCOPED_TRACE(value);
    Sandbox sandbox;
    const RunResult result =
        sandbox.run({std::string("-timeout=") + value, "in/*.ps", "out/*.png"});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_TRUE(contains(result.output,
                         "Error: The value of -timeout= must be a number of seconds "
                         "from 1 to 31622400, not " +
                             std::string(value) + "!\n"))
        << result.output;
  }
}

TEST(GroupedCommands, WhatIsNotGroupedIsSaidOncePerPassAndAGeometrysPercentGroups) {
#ifdef _WIN32
  const std::string separator = ";";  // Ghostscript's list separator
#else
  const std::string separator = ":";
#endif
  const struct {
    const char* why;
    std::vector<std::string> inputs;
    std::vector<std::string> options;
    std::string output;
    int groups;        // group processes run
    std::string said;  // the line about what is not grouped; empty: none
  } cases[] = {
      {"a whole-document output type",
       {"a.ps", "b.ps"},
       {"-gs", "-otype=pdf"},
       "out/*.pdf",
       0,
       "Not grouped: 2 file(s), as Ghostscript writes pdf over a whole document: " +
           nativePath("in/a.ps") + " ... " + nativePath("in/b.ps") + "\n"},
      {"an option on a list of images",
       {"a.jpg", "b.jpg", "c.jpg"},
       {"-im", "-append"},
       "out/*.png",
       0,
       "Not grouped: 3 file(s), as the handed-on -append does not act on each image alone: " +
           nativePath("in/a.jpg") + " ... " + nativePath("in/c.jpg") + "\n"},
      {"the list separator in the output directory",
       {"a.ps"},
       {"-gs"},
       "out/x" + separator + "y/*.png",
       0,
       "Not grouped: 1 file(s), as its output directory's path holds \"" + separator +
           "\": " + nativePath("in/a.ps") + "\n"},
      {"a geometry's per cent", {"a.jpg", "b.jpg"}, {"-im", "-resize", "50%"}, "out/*.png", 1, ""},
      {"a thumbnail's per cent",
       {"a.jpg", "b.jpg"},
       {"-im", "-thumbnail", "25%"},
       "out/*.png",
       1,
       ""},
#ifndef _WIN32
      {"the list separator in an input's name", {"a:b.ps", "c.ps"}, {"-gs"}, "out/*.png", 1, ""},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    sandbox.addConverter(converterName(kImageMagickFileName));
    sandbox.addConverter(converterName(kMogrifyFileName));
    makeDirectories(sandbox.at("in"));
    const std::string type = c.inputs.front().substr(c.inputs.front().rfind('.'));
    for (const std::string& name : c.inputs)
      writeFile(sandbox.at("in/" + name), type == ".ps" ? pages(1) : "image");
    makeDirectories(sandbox.at(c.output.substr(0, c.output.rfind('/'))));
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), {"-group", "-jobs=1"});
    args.push_back(nativePath("in/*" + type));
    args.push_back(nativePath(c.output));
    const RunResult result = sandbox.run(args);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(groupCalls(sandbox), c.groups) << result.output;
    // Each file is converted once.
    EXPECT_EQ(sandbox.calls().size(),
              c.groups == 1 ? std::size_t{1} : static_cast<std::size_t>(c.inputs.size()))
        << result.output;
    if (c.said.empty()) {
      EXPECT_FALSE(contains(result.output, "Not grouped")) << result.output;
    } else {
      EXPECT_TRUE(contains(result.output, c.said)) << result.output;
    }
  }
}

TEST(GroupedCommands, AFileADocumentWritesBesideItsPagesIsRemovedAndItRunsAlone) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  sandbox.setEnv("FAKECONV_EXTRA_ON", "extra");
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/a.ps"), pages(1));
  writeFile(sandbox.at("in/b.ps"), pages(1) + "%extra\n");
  writeFile(sandbox.at("in/c.ps"), pages(1));
  const RunResult result =
      sandbox.run({"-group", "-gs", "-jobs=1", nativePath("in/*.ps"), nativePath("out/*.png")});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "notes.txt, which the conversion of " +
                                          nativePath("in/b.ps") + " does not write!\n"))
      << result.output;
  // Only b runs again alone, by its own command.
  const std::string b = nativePath("in/b.ps") + " => " + nativePath("out/b.png");
  EXPECT_TRUE(contains(result.output, ">>>Grouped Ghostscript run: " + b + "...\nRemoved "))
      << result.output;
  EXPECT_EQ(sandbox.calls().size(), std::size_t{2}) << result.output;
  EXPECT_EQ(outputNames(sandbox), (std::vector<std::string>{"a.png", "b.png", "c.png"}))
      << result.output;
}
