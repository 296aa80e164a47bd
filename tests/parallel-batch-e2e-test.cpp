// Batches with -jobs=N: conversions overlap, yet everything printed keeps
// the order of one conversion at a time, each converter's output inside
// its file's block; the option's values; a stop request mid-batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace {

// Skips, failures, a directory without matching files, and one whose
// output directory has a missing level above it.
const std::vector<std::string> kTreeFiles = {
    "in/a.ps",        "in/b.ps",     "in/c.ps",       "in/d.ps",         "in/fail1.ps",
    "in/e.ps",        "in/sub/f.ps", "in/sub/g.ps",   "in/sub/fail2.ps", "in/sub/h.ps",
    "in/bare/deep/i.ps", "in/bare/deep/j.ps", "in/none/note.txt", "in/sub/inner/k.ps"};

// A fresh sandbox with the fake Ghostscript and the tree; out/b.png and
// out/sub/g.png exist already, so those inputs are skipped.
struct TreeRun {
  Sandbox sandbox;
  TreeRun() {
    sandbox.addConverter(converterName(kGhostscriptFileName));
    for (const std::string& file : kTreeFiles) {
      std::string path = sandbox.at(file);
      makeDirectories(path.substr(0, path.rfind(kDirSeparator)));
      writeFile(path, kOnePage);
    }
    makeDirectories(sandbox.at("out/sub"));
    writeFile(sandbox.at("out/b.png"), "made before");
    writeFile(sandbox.at("out/sub/g.png"), "made before");
  }
  RunResult run(const std::string& jobs) {
    return sandbox.run({"-s", "-jobs=" + jobs, nativePath("in/*.ps"), nativePath("out/*.png")});
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TEST(ParallelBatch, PrintsTheLinesOfOneConversionAtATimeWithEachConvertersOutputInItsBlock) {
  RunResult sequential;
  {
    TreeRun tree;
    tree.sandbox.setEnv("FAKECONV_SLEEP_MS", "0-120");
    tree.sandbox.setEnv("FAKECONV_TALK", "1");
    tree.sandbox.setEnv("FAKECONV_FAIL_ON", "fail");
    tree.sandbox.setEnv("FAKECONV_EXIT", "3");
    sequential = tree.run("1");
  }
  // Each converter's own line comes right after its command and before
  // its closing line.
  const std::vector<std::string> printed = lines(sequential.output);
  int talks = 0;
  for (std::vector<std::string>::size_type i = 0; i < printed.size(); ++i) {
    const std::string marker = "fake output for ";
    if (!startsWith(printed[i], marker)) continue;
    ++talks;
    const std::string input = printed[i].substr(marker.size());
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, printed.size());
    EXPECT_NE(printed[i - 1].find("\"" + input + "\"\"..."), std::string::npos) << printed[i - 1];
    EXPECT_TRUE(startsWith(printed[i + 1], "<<<" + input + " => ")) << printed[i + 1];
  }
  EXPECT_EQ(talks, 11);
  EXPECT_NE(sequential.output.find("processed, but 1 conversion(s) failed!"), std::string::npos)
      << sequential.output;
  EXPECT_NE(sequential.output.find(nativePath("File in/b.ps exists and is skipped...")),
            std::string::npos);

  for (const char* jobs : {"2", "8"}) {
    SCOPED_TRACE(std::string("-jobs=") + jobs);
    TreeRun tree;
    tree.sandbox.setEnv("FAKECONV_SLEEP_MS", "0-120");
    tree.sandbox.setEnv("FAKECONV_TALK", "1");
    tree.sandbox.setEnv("FAKECONV_FAIL_ON", "fail");
    tree.sandbox.setEnv("FAKECONV_EXIT", "3");
    RunResult result = tree.run(jobs);
    EXPECT_EQ(result.output, sequential.output);
    EXPECT_EQ(result.errors, sequential.errors);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(tree.sandbox.calls().size(), 11u);
    EXPECT_TRUE(pathExists(tree.sandbox.at("out/sub/inner/k.png")));
  }
}

TEST(ParallelBatch, OutputBeyondTheMemoryBoundArrivesWholeAndInOrder) {
  RunResult results[2];
  const char* jobs[2] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
      writeFile(sandbox.at(std::string("in/") + name + ".ps"), kOnePage);
    }
    // 3 MB from each converter: held output passes any bound in memory.
    sandbox.setEnv("FAKECONV_BYTES", "3000000");
    sandbox.setEnv("FAKECONV_SLEEP_MS", "0-50");
    results[i] = sandbox.run({std::string("-jobs=") + jobs[i], nativePath("in/*.ps"),
                              nativePath("out/*.png")});
  }
  EXPECT_GT(results[1].output.size(), 18000000u);
  EXPECT_TRUE(results[0].output == results[1].output);
}

TEST(ParallelBatch, JobsValuesOutsideZeroTo256EndTheRunBeforeAnythingIsMade) {
  struct Case {
    const char* argument;
    bool accepted;
  };
  const Case cases[] = {
      {"-jobs=0", true},     {"-jobs=", true},       {"-JOBS=3", true},   {"-jobs=256", true},
      {"-jobs=0008", true},  {"-jobs=257", false},   {"-jobs=-1", false}, {"-jobs=two", false},
      {"-jobs=4x", false},   {"-jobs= 4", false},    {"-jobs=+4", false},
      {"-jobs=99999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at("in/a.ps"), kOnePage);
    RunResult result = sandbox.run({c.argument, nativePath("in/*.ps"), nativePath("out/*.png")});
    EXPECT_EQ(result.exitStatus, 1);
    if (c.accepted) {
      EXPECT_EQ(sandbox.calls().size(), 1u) << result.output;
      EXPECT_TRUE(pathExists(sandbox.at("out/a.png")));
    } else {
      std::string value = std::string(c.argument).substr(6);
      EXPECT_EQ(result.output, "Error: The value of -jobs= must be a number from 0 to 256, not " +
                                   value + "!\n");
      EXPECT_TRUE(sandbox.calls().empty());
      EXPECT_FALSE(pathExists(sandbox.at("out")));
    }
  }
}

TEST(ParallelBatch, ASingleFileRunIgnoresJobs) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  writeFile(sandbox.at("a.ps"), kOnePage);
  sandbox.setEnv("FAKECONV_TALK", "1");
  RunResult one = sandbox.run({"a.ps", "a.png"});
  RunResult eight = sandbox.run({"-jobs=8", "a.ps", "a.png"});
  EXPECT_EQ(eight.output, one.output);
  EXPECT_EQ(eight.errors, one.errors);
}
