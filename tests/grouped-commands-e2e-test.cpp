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
    for (const auto& [name, count] : inputs)
      writeFile(sandbox.at("in/" + name + ".ps"), pages(count));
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
