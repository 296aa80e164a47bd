// SPDX-License-Identifier: Apache-2.0
// What a run leaves of the files that were there before it: an output is
// replaced only by a finished conversion, whole; a document's output set
// is exactly the pages it has now; every page of a set counts for the
// skip test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "host/platform.h"
#include "jobs/output-record.h"
#include "jobs/temporary-directory.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

std::string postScript(int pages) {
  return "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n";
}

// Names of the entries of directory, sorted.
std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    // The record of the outputs is looked at by tests of its own.
    if (entry.path().filename() == kRecordName) continue;
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Sets path's time an hour back, before any input written now.
void makeOld(const std::string& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

}  // namespace

TEST(OutputReplacement, AFailedReconversionLeavesTheOldOutputAsItWas) {
  // clang-format off
  struct Case {
    const char* why;
    const char* fault;  // environment variable of the fake converter
    const char* value;
  } faults[] = {
      {"it writes part of the output, then fails", "FAKECONV_EXIT", "1"},
      {"it writes part of the output, then crashes", "FAKECONV_CRASH", "1"},
      {"it ends with 0 and leaves an empty file", "FAKECONV_EMPTY", "1"},
  };
  // clang-format on
  for (const Case& c : faults) {
    for (const char* mode : {"-overwrite", "-update"}) {
      for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
        SCOPED_TRACE(std::string(c.why) + ", " + mode + ", " + jobs);
        Sandbox sandbox;
        sandbox.addConverter(converterName(kImageMagickFileName));
        makeDirectories(sandbox.at("in"));
        makeDirectories(sandbox.at("out"));
        writeFile(sandbox.at("in/a.jpg"), "jpg");
        writeFile(sandbox.at("out/a.png"), "finished before");
        makeOld(sandbox.at("out/a.png"));
        sandbox.setEnv("FAKECONV_PARTIAL", "1");
        sandbox.setEnv(c.fault, c.value);
        RunResult failed = sandbox.run({mode, jobs, "in/*.jpg", "out/*.png"});
        EXPECT_EQ(failed.exitStatus, 1) << failed.output;
        EXPECT_EQ(readFile(sandbox.at("out/a.png")), "finished before");
        // Nothing of the failed conversion is left in the directory.
        EXPECT_EQ(entries(sandbox.at("out")), std::vector<std::string>{"a.png"});

        // The old output is still older than its input: converted again.
        sandbox.unsetEnv("FAKECONV_PARTIAL");
        sandbox.unsetEnv(c.fault);
        RunResult again = sandbox.run({"-update", jobs, "in/*.jpg", "out/*.png"});
        EXPECT_NE(again.output.find("has been finished."), std::string::npos) << again.output;
        EXPECT_NE(readFile(sandbox.at("out/a.png")), "finished before");
        EXPECT_EQ(entries(sandbox.at("out")), std::vector<std::string>{"a.png"});
      }
    }
  }
}

TEST(OutputReplacement, TheEchoShowsTheCommandAsItRuns) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  writeFile(sandbox.at("a.jpg"), "jpg");
  const RunResult first = sandbox.run({"a.jpg", "b.png"});
  // Nothing is replaced: the converter writes where the output goes.
  EXPECT_EQ(first.output, ">>>\"" + std::string(kImageMagickFileName) +
                              "  \"a.jpg\" \"b.png\"\"...\n<<<a.jpg => b.png has been finished.\n");
  const RunResult second = sandbox.run({"a.jpg", "b.png"});
  const std::vector<FakeCall> calls = sandbox.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The second writes into its temporary directory, and says so.
  const std::string written = calls[1].args.back();
  EXPECT_NE(written.find(".brovanta-partial-"), std::string::npos) << written;
  EXPECT_NE(second.output.find("\"" + written + "\""), std::string::npos) << second.output;
  EXPECT_EQ(withoutTemporaryDirectories(second.output), first.output);
}

TEST(OutputReplacement, AShorterDocumentTakesItsOldPagesAway) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/a.ps"), postScript(18));
  ASSERT_EQ(sandbox.run({"-gs", nativePath("in/*.ps"), nativePath("out/*.png")}).exitStatus, 0);
  // A user's file that looks like a page of another width stays.
  writeFile(sandbox.at("out/a7.png"), "the user's own");
  // Newer than its outputs, which stay as the record has them.
  writeFile(sandbox.at("in/a.ps"), postScript(14));
  fs::last_write_time(sandbox.at("in/a.ps"),
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  const RunResult update = sandbox.run({"-gs", "-update", "-report=report.json",
                                        nativePath("in/*.ps"), nativePath("out/*.png")});
  EXPECT_EQ(update.exitStatus, 0) << update.output;
  std::vector<std::string> expected;
  for (int page = 1; page <= 14; ++page) {
    expected.push_back("a" + std::string(page < 10 ? "0" : "") + std::to_string(page) + ".png");
  }
  expected.insert(expected.begin() + 14, "a7.png");
  EXPECT_EQ(entries(sandbox.at("out")), expected);
  EXPECT_NE(update.output.find("Removed 4 file(s) of an earlier conversion of " +
                               nativePath("in/a.ps") +
                               " that this one did not write again: " + nativePath("out/a15.png") +
                               " ... " + nativePath("out/a18.png") + "\n"),
            std::string::npos)
      << update.output;
  const std::string report = readFile(sandbox.at("report.json"));
  EXPECT_NE(report.find("\"pages\":14,"), std::string::npos) << report;
  EXPECT_EQ(report.find("a15.png"), std::string::npos) << report;
}

TEST(OutputReplacement, EveryDeclaredPageCountsForTheSkipTest) {
  // clang-format off
  struct Case {
    const char* why;
    const char* mode;
    bool emptyInsteadOfMissing;
  } cases[] = {
      {"a missing middle page, rerun", "-skip", false},
      {"a missing middle page, -update", "-update", false},
      {"an empty middle page, rerun", "-skip", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at("in/pic.ps"), postScript(30));
    ASSERT_EQ(sandbox.run({"-gs", "in/*.ps", "out/*.png"}).exitStatus, 0);
    if (c.emptyInsteadOfMissing) {
      writeFile(sandbox.at("out/pic20.png"), "");
    } else {
      fs::remove(sandbox.at("out/pic20.png"));
    }
    const RunResult rerun = sandbox.run({"-gs", c.mode, "in/*.ps", "out/*.png"});
    EXPECT_EQ(rerun.output.find("exists and is skipped"), std::string::npos) << rerun.output;
    EXPECT_EQ(sandbox.calls().size(), 2u);
    EXPECT_EQ(readFile(sandbox.at("out/pic20.png")).empty(), false);
  }
}

TEST(OutputReplacement, MorePagesThanDeclaredFailAndTakeNoOtherInputsName) {
  // a.ps declares 3 pages (a1 ... a3) but has 12; a10.png is a10.ps's.
  for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
    SCOPED_TRACE(jobs);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    makeDirectories(sandbox.at("out"));
    writeFile(sandbox.at("in/a.ps"), postScript(3));
    writeFile(sandbox.at("in/a10.ps"), postScript(1));
    writeFile(sandbox.at("out/a10.png"), "a10's own");
    sandbox.setEnv("FAKECONV_PAGES", "12");
    const RunResult result =
        sandbox.run({"-gs", jobs, nativePath("in/*.ps"), nativePath("out/*.png")});
    EXPECT_NE(result.output.find("<<<" + nativePath("in/a.ps") + " => " + nativePath("out/a.png") +
                                 " has failed: the input declares 3 pages, but it has more: page 4 "
                                 "was written too!\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("File " + nativePath("in/a10.ps") + " exists and is skipped"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(readFile(sandbox.at("out/a10.png")), "a10's own");
    for (const char* page : {"a1.png", "a3.png", "a9.png"}) {
      EXPECT_FALSE(pathExists(sandbox.at(std::string("out/") + page))) << page;
    }
    EXPECT_EQ(result.exitStatus, 1);
  }
}

// A set is put in place whole or not at all: where one page cannot take
// its name, the pages already placed go back, the old set stays byte for
// byte, and the conversion fails with its line.
TEST(OutputReplacement, ASetThatCannotBePlacedWholeLeavesTheOldSet) {
  // clang-format off
  struct Case {
    const char* why;
    std::string blocked;  // the page whose name a directory holds
  } cases[] = {
      {"a middle page", "a3.png"},
      // A directory in place of the first page refuses the input before it
      // runs; in place of the second, the first is already placed.
      {"the second page", "a2.png"},
      {"the last page", "a4.png"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at("in/a.ps"), postScript(4));
    ASSERT_EQ(sandbox.run({"-gs", nativePath("in/*.ps"), nativePath("out/*.png")}).exitStatus, 0);
    std::vector<std::string> pages = {"a1.png", "a2.png", "a3.png", "a4.png"};
    for (const std::string& page : pages) {
      fs::remove(sandbox.at("out/" + page));
      if (page == c.blocked) {
        makeDirectories(sandbox.at("out/" + page));
        writeFile(sandbox.at("out/" + page + "/inside.txt"), "the user's");
      } else {
        writeFile(sandbox.at("out/" + page), "old " + page);
      }
    }

    const RunResult failed =
        sandbox.run({"-gs", "-overwrite", nativePath("in/*.ps"), nativePath("out/*.png")});
    EXPECT_EQ(failed.exitStatus, 1) << failed.output;
    EXPECT_NE(failed.output.find("<<<" + nativePath("in/a.ps") + " => " + nativePath("out/a.png") +
                                 " has failed: the output " + nativePath("out/" + c.blocked) +
                                 " cannot be put in place!\n"),
              std::string::npos)
        << failed.output;
    for (const std::string& page : pages) {
      if (page != c.blocked) {
        EXPECT_EQ(readFile(sandbox.at("out/" + page)), "old " + page);
      }
    }
    EXPECT_EQ(readFile(sandbox.at("out/" + c.blocked + "/inside.txt")), "the user's");
    EXPECT_EQ(entries(sandbox.at("out")), pages) << failed.output;

    // Once the directory is gone, the document is converted again.
    fs::remove_all(sandbox.at("out/" + c.blocked));
    const RunResult again = sandbox.run({"-gs", nativePath("in/*.ps"), nativePath("out/*.png")});
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    for (const std::string& page : pages) {
      EXPECT_NE(readFile(sandbox.at("out/" + page)), "old " + page);
    }
  }
}

TEST(OutputReplacement, ALeftoverTemporaryDirectoryGoesWithTheNextRun) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  // What a run killed part way leaves: the directory with its marker.
  makeDirectories(sandbox.at("out/.brovanta-partial-999999999-0"));
  writeFile(sandbox.at("out/.brovanta-partial-999999999-0/") + kTemporaryMarkerName,
            temporaryMarkerText(".brovanta-partial-999999999-0"));
  writeFile(sandbox.at("out/.brovanta-partial-999999999-0/a.png"), "partial");
  writeFile(sandbox.at("a.jpg"), "jpg");
  writeFile(sandbox.at("out/a.png"), "finished before");
  // -n removes nothing.
  sandbox.run({"-n", "-overwrite", "*.jpg", nativePath("out/*.png")});
  EXPECT_TRUE(pathExists(sandbox.at("out/.brovanta-partial-999999999-0/a.png")));
  const RunResult result = sandbox.run({"-overwrite", "*.jpg", nativePath("out/*.png")});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(entries(sandbox.at("out")), std::vector<std::string>{"a.png"});
}

// A run killed while it put a set in place may leave an old output aside
// in its temporary directory: the next run that looks into the directory
// gives it back its name where that is free, and where the name holds the
// new file, the old one was replaced whole. Here the conversion that
// follows fails, so what a.png holds is what the clean-up gave back.
TEST(OutputReplacement, AnOldOutputPutAsideByAKilledRunGetsItsNameBack) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  const std::string leftover = "out/.brovanta-partial-999999999-0/";
  makeDirectories(sandbox.at(leftover));
  writeFile(sandbox.at(leftover) + kTemporaryMarkerName,
            temporaryMarkerText(".brovanta-partial-999999999-0"));
  // a.png was aside when the run was killed; b.png had been replaced.
  writeFile(sandbox.at(leftover + keptAsideName("a.png")), "old a");
  writeFile(sandbox.at(leftover + keptAsideName("b.png")), "old b");
  writeFile(sandbox.at("out/b.png"), "new b");
  writeFile(sandbox.at("a.jpg"), "jpg");
  sandbox.setEnv("FAKECONV_EXIT", "1");
  const RunResult result = sandbox.run({"-overwrite", "*.jpg", nativePath("out/*.png")});
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(readFile(sandbox.at("out/a.png")), "old a");
  EXPECT_EQ(readFile(sandbox.at("out/b.png")), "new b");
  EXPECT_EQ(entries(sandbox.at("out")), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST(OutputReplacement, ADirectoryOnlyNamedLikeALeftoverIsLeftAlone) {
  // clang-format off
  struct Case {
    const char* why;
    bool link;         // a link to a directory elsewhere, else a directory
    const char* marker;  // what its marker file holds; nullptr: none
  } cases[] = {
      {"a user's own directory of that name", false, nullptr},
      {"a directory with a marker of other words", false, "not the program's words\n"},
      {"a link to a directory elsewhere", true, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.link) continue;  // no links for a test to make
#endif
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    const std::string name = ".brovanta-partial-999999999-0";
    makeDirectories(sandbox.at("important"));
    writeFile(sandbox.at("important/keep.txt"), "kept");
    makeDirectories(sandbox.at("out"));
    if (c.link) {
      fs::create_directory_symlink(sandbox.at("important"), sandbox.at("out/" + name));
    } else {
      makeDirectories(sandbox.at("out/" + name));
      writeFile(sandbox.at("out/" + name + "/keep.txt"), "kept");
      if (c.marker != nullptr) {
        writeFile(sandbox.at("out/" + name + "/") + kTemporaryMarkerName, c.marker);
      }
    }
    writeFile(sandbox.at("a.jpg"), "jpg");
    writeFile(sandbox.at("out/a.png"), "finished before");
    const RunResult result = sandbox.run({"-overwrite", "*.jpg", nativePath("out/*.png")});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    const std::string kept = c.link ? "important/keep.txt" : "out/" + name + "/keep.txt";
    EXPECT_EQ(readFile(sandbox.at(kept)), "kept");
    EXPECT_TRUE(pathExists(sandbox.at("out/" + name)));
  }
}
