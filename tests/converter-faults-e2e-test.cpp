// SPDX-License-Identifier: Apache-2.0
// Converters that fail in each way a converter can: killed by a signal,
// ending with a status other than 0, ending with 0 but writing nothing, or
// located and then not runnable (on POSIX only what can be started is
// located). Each failure is reported in place of the completion line, the
// batch goes on with the next file, and the closing lines count it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "host/platform.h"
#include "jobs/output-record.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

const std::string GS = kGhostscriptFileName;

// What abort() leaves as the exit status.
#ifdef _WIN32
constexpr int kAbortStatus = 3;
#else
constexpr int kAbortStatus = 128 + 6;  // SIGABRT
#endif

std::string echo(const std::string& base) {
  return ">>>\"" + GS + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m \"-sOutputFile=" +
         nativePath("out/" + base + ".png") + "\" \"" + nativePath("in/" + base + ".ps") +
         "\"\"...\n";
}

std::string names(const std::string& base) {
  return nativePath("in/" + base + ".ps") + " => " + nativePath("out/" + base + ".png");
}

std::string converted(const std::string& base) {
  return echo(base) + "<<<" + names(base) + " has been finished.\n";
}

std::string failedWith(int status) {
  return " has failed with exit code " + std::to_string(status) + "!\n";
}

std::string topDone(int failures) {
  return "All .ps files in current directory have been processed, but " + std::to_string(failures) +
         " conversion(s) failed!\n";
}

// A sandbox with the fake Ghostscript and in/a.ps, in/b.ps, in/c.ps.
struct Batch {
  Sandbox sandbox;
  Batch() {
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    for (const char* name : {"in/a.ps", "in/b.ps", "in/c.ps"})
      writeFile(sandbox.at(name), kOnePage);
  }
  RunResult run() { return sandbox.run({"-gs", nativePath("in/*.ps"), nativePath("out/*.png")}); }
};

}  // namespace

TEST(ConverterFaults, AFaultOfOneFileIsReportedItsFilesGoAndTheBatchGoesOn) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string failureOfB;  // what follows "<<<in/b.ps => out/b.png"
  } cases[] = {
      {"killed by a signal", {{"FAKECONV_CRASH", "1"}}, failedWith(kAbortStatus)},
      {"a status other than 0", {{"FAKECONV_EXIT", "7"}}, failedWith(7)},
      {"status 0, but nothing written", {{"FAKECONV_NOWRITE", "1"}},
       " has failed: no output was written!\n"},
      // ImageMagick refusing a job (a policy that forbids PDF, say).
      {"an empty file and status 0", {{"FAKECONV_EMPTY", "1"}},
       " has failed: the output " + nativePath("out/b.png") + " is empty!\n"},
      {"an empty file and status 1", {{"FAKECONV_EMPTY", "1"}, {"FAKECONV_STATUS", "1"}},
       failedWith(1)},
      {"a whole file and status 2", {{"FAKECONV_STATUS", "2"}}, failedWith(2)},
  };
  // clang-format on
  for (const Case& c : cases) {
    Batch batch;
    batch.sandbox.setEnv("FAKECONV_FAIL_ON", "b.ps");
    for (const auto& variable : c.environment)
      batch.sandbox.setEnv(variable.first, variable.second);
    RunResult result = batch.run();
    EXPECT_EQ(result.output, kTopStart + converted("a") + echo("b") + "<<<" + names("b") +
                                 c.failureOfB + converted("c") + topDone(1))
        << c.why;
    EXPECT_EQ(batch.sandbox.calls().size(), 3u) << c.why;
    EXPECT_TRUE(pathExists(batch.sandbox.at("out/c.png"))) << c.why;
    EXPECT_FALSE(pathExists(batch.sandbox.at("out/b.png"))) << c.why;
    EXPECT_EQ(result.exitStatus, 1);
    // The rerun converts b.ps again, and only b.ps.
    result = batch.run();
    EXPECT_EQ(batch.sandbox.calls().size(), 4u) << c.why << "\n" << result.output;
    EXPECT_NE(result.output.find(echo("b")), std::string::npos) << c.why << "\n" << result.output;
  }
}

#ifdef _WIN32
TEST(ConverterFaults, AConverterThatCannotBeRunAfterItWasFoundFailsEveryFile) {
  // Windows' search-path lookup takes anything of the converter's name for
  // the converter, a directory included; running it then fails.
  Batch batch;
  const std::string converter = batch.sandbox.bin() + kDirSeparator + kGhostscriptFileName;
  fs::remove(converter);
  makeDirectories(converter);
  RunResult result = batch.run();
  for (const char* base : {"a", "b", "c"}) {
    const std::string start = echo(base);
    const std::string::size_type at = result.output.find(start);
    ASSERT_NE(at, std::string::npos) << base << "\n" << result.output;
    EXPECT_NE(result.output.find("<<<" + names(base) + " has failed with exit code ", at),
              std::string::npos)
        << base << "\n"
        << result.output;
  }
  const std::string last = topDone(3);
  ASSERT_GE(result.output.size(), last.size());
  EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last);
}
#else
TEST(ConverterFaults, WhatCannotBeStartedIsNotTakenForTheConverter) {
  // The search that locates the converter is the one that starts it: a
  // directory of its name, or a file that may not be run, is passed over,
  // and with nothing else along PATH the converter is not found.
  // clang-format off
  struct Case {
    const char* why;
    bool directory;  // else the fake itself, without the right to run
  } cases[] = {
      {"a directory of the converter's name", true},
      {"a file of the converter's name that may not be run", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    Batch batch;
    const std::string converter = batch.sandbox.bin() + "/" + GS;
    if (c.directory) {
      fs::remove(converter);
      makeDirectories(converter);
    } else {
      fs::permissions(converter,
                      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::remove);
    }
    RunResult result = batch.run();
    EXPECT_EQ(result.output, "Error: Cannot find Ghostscript!\n") << c.why;
    EXPECT_EQ(batch.sandbox.calls().size(), 0u) << c.why;
  }
}

TEST(ConverterFaults, AConverterThatVanishesMidwayFailsTheFilesItCannotRun) {
  const std::string cannotFind = "Error: Cannot find the program " + GS + " along PATH!\n";
  // Removes itself while the first file is converted.
  Batch batch;
  const std::string converter = batch.sandbox.bin() + "/" + GS;
  const std::string real = fs::path(batch.sandbox.bin()).parent_path().string() + "/real/" + GS;
  makeDirectories(fs::path(real).parent_path().string());
  fs::rename(converter, real);
  writeFile(converter, "#!/bin/sh\n/bin/rm -f \"$0\"\nexec \"$REAL_CONVERTER\" \"$@\"\n");
  fs::permissions(converter, fs::perms::owner_all);
  batch.sandbox.setEnv("REAL_CONVERTER", real);
  RunResult result = batch.run();
  EXPECT_EQ(result.output, kTopStart + converted("a") + echo("b") + cannotFind + "<<<" +
                               names("b") + failedWith(127) + echo("c") + cannotFind + "<<<" +
                               names("c") + failedWith(127) + topDone(2));
  EXPECT_EQ(batch.sandbox.calls().size(), 1u);
}
#endif

TEST(ConverterFaults, WhatCountsAsWrittenFollowsTheNamesEachConverterWrites) {
  // Each engine run on one file whose converter writes nothing, and ends
  // with status 0: the file it should have left is looked for under the
  // name that converter gives it.
  // clang-format off
  struct Case {
    const char* why;
    const char* converter;
    std::vector<std::string> files;  // inputs, with their content
    std::vector<std::string> args;
    std::string end;  // the last line
  } cases[] = {
      {"ImageMagick", kImageMagickFileName, {"a.jpg", ""}, {"-im", "a.jpg", "b.png"},
       "<<<a.jpg => b.png has failed: no output was written!\n"},
      {"IrfanView", kIrfanViewFileName, {"a.jpg", ""}, {"-iv", "a.jpg", "b.png"},
       "<<<a.jpg => b.png has failed: no output was written!\n"},
      {"Ghostscript, page-numbered output: page 1 is missing", kGhostscriptFileName,
       {"a.ps", "%!PS-Adobe-3.0\n%%Pages: 12\n"}, {"-gs", "a.ps", "b.png"},
       "<<<a.ps => b.png has failed: no output was written!\n"},
      {"the archiver: no .gz file, and so no rename", kArchiverFileName, {"a.eps", ""},
       {"a.eps", "b.gzeps"}, "<<<a.eps => b.gzeps has failed: no output was written!\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(c.converter));
    sandbox.setEnv("FAKECONV_NOWRITE", "1");
    writeFile(sandbox.at(c.files[0]), c.files[1]);
    RunResult result = sandbox.run(c.args);
    ASSERT_GE(result.output.size(), c.end.size()) << c.why;
    EXPECT_EQ(result.output.substr(result.output.size() - c.end.size()), c.end) << c.why;
    EXPECT_EQ(result.output.find(">>>ren"), std::string::npos) << c.why;
    EXPECT_EQ(sandbox.calls().size(), 1u) << c.why;
  }
}

TEST(ConverterFaults, WhatCountsAsWrittenWhenTheOutputIsNamedOtherwise) {
  // clang-format off
  struct Case {
    const char* why;
    const char* converter;
    std::vector<std::string> args;
    std::vector<std::string> leftBehind;  // made before the run, or the run's outputs
    std::string end;
  } cases[] = {
      {"a directory of the output's name is refused", kImageMagickFileName,
       {"-im", "a.jpg", "b.png"}, {}, "Error: File a.jpg is not converted: b.png is a directory!\n"},
      {"Ghostscript writes pages 01 to 12 for 12 pages", kGhostscriptFileName,
       {"-gs", "a.ps", "b.png"}, {"b01.png", "b12.png"}, "<<<a.ps => b.png has been finished.\n"},
      {"the archiver's .gz file is renamed, then reported", kArchiverFileName,
       {"a.eps", "b.gzeps"}, {"b.gz.eps"}, "<<<a.eps => b.gzeps has been finished.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(c.converter));
    sandbox.setEnv("FAKECONV_PAGES", "12");
    writeFile(sandbox.at("a.jpg"), "");
    writeFile(sandbox.at("a.eps"), "");
    writeFile(sandbox.at("a.ps"), "%!PS-Adobe-3.0\n%%Pages: 12\n");
    if (c.leftBehind.empty()) makeDirectories(sandbox.at("b.png"));
    RunResult result = sandbox.run(c.args);
    ASSERT_GE(result.output.size(), c.end.size()) << c.why;
    EXPECT_EQ(result.output.substr(result.output.size() - c.end.size()), c.end) << c.why;
    for (const std::string& file : c.leftBehind) {
      EXPECT_TRUE(pathExists(sandbox.at(file))) << c.why << ": " << file;
    }
  }
}

#ifndef _WIN32
TEST(ConverterFaults, ImageMagicksFirstSceneCountsAsItsOutput) {
  // A multi-image output is split by ImageMagick into base-0.type,
  // base-1.type and so on, and no file of the plain name is written.
  Sandbox sandbox;
  const std::string converter = sandbox.bin() + "/" + kImageMagickFileName;
  writeFile(converter,
            "#!/bin/sh\nfor last; do :; done\necho scene > \"${last%.*}-0.${last##*.}\"\n");
  fs::permissions(converter, fs::perms::owner_all);
  writeFile(sandbox.at("a.pdf"), "");
  RunResult result = sandbox.run({"-im", "a.pdf", "b.png"});
  const std::string end = "<<<a.pdf => b.png has been finished.\n";
  ASSERT_GE(result.output.size(), end.size()) << result.output;
  EXPECT_EQ(result.output.substr(result.output.size() - end.size()), end);
  EXPECT_TRUE(pathExists(sandbox.at("b-0.png")));
}

TEST(ConverterFaults, ImageMagicksScenesOfAFailedConversionGoExceptThoseThereBefore) {
  // Three scenes written, then a failing status; scene 1 was there before.
  Sandbox sandbox;
  const std::string converter = sandbox.bin() + "/" + kImageMagickFileName;
  writeFile(converter,
            "#!/bin/sh\nfor last; do :; done\nfor n in 0 1 2; do\n"
            "  echo scene > \"${last%.*}-$n.${last##*.}\"\ndone\nexit 1\n");
  fs::permissions(converter, fs::perms::owner_all);
  writeFile(sandbox.at("a.gif"), "gif");
  writeFile(sandbox.at("b-1.png"), "made before");
  writeFile(sandbox.at("b-x.png"), "no scene");
  RunResult result = sandbox.run({"-im", "a.gif", "b.png"});
  EXPECT_NE(result.output.find("<<<a.gif => b.png has failed with exit code 1!\n"),
            std::string::npos)
      << result.output;
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(sandbox.work())) {
    if (entry.path().filename() == kRecordName) continue;
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"a.gif", "b-1.png", "b-x.png"}));
}
#endif

TEST(ConverterFaults, AFileThatExistedBeforeTheConverterStartedIsNeverRemoved) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;  // besides the specifications
    std::string before;  // out/b.png's content before the run
    std::vector<std::pair<std::string, std::string>> environment;
  } cases[] = {
      {"overwritten, then a failing status", {"-overwrite"}, "made before",
       {{"FAKECONV_STATUS", "3"}}},
      // An empty output is not skipped, so the input is converted again.
      {"empty before and after", {}, "", {{"FAKECONV_EMPTY", "1"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Batch batch;
    makeDirectories(batch.sandbox.at("out"));
    writeFile(batch.sandbox.at("out/b.png"), c.before);
    batch.sandbox.setEnv("FAKECONV_FAIL_ON", "b.ps");
    for (const auto& variable : c.environment)
      batch.sandbox.setEnv(variable.first, variable.second);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-gs", nativePath("in/*.ps"), nativePath("out/*.png")});
    RunResult result = batch.sandbox.run(args);
    EXPECT_NE(result.output.find("<<<" + names("b") + " has failed"), std::string::npos)
        << c.why << "\n"
        << result.output;
    EXPECT_TRUE(pathExists(batch.sandbox.at("out/b.png"))) << c.why;
  }
}

TEST(ConverterFaults, PageNumberedOutputIsFinishedOnlyWithItsLastDeclaredPage) {
  // A truncated file: 25 pages declared, 11 written, status 0. Page 5
  // was there before and stays, overwritten; the pages the run made go.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  writeFile(sandbox.at("a.ps"), "%!PS-Adobe-3.0\n%%Pages: 25\n");
  makeDirectories(sandbox.at("out"));
  writeFile(sandbox.at("out/a05.png"), "made before");
  sandbox.setEnv("FAKECONV_PAGES", "11");
  const std::vector<std::string> args = {"-gs", "a.ps", nativePath("out/*.png")};
  RunResult result = sandbox.run(args);
  const std::string failed = "<<<a.ps => " + nativePath("out/a.png") +
                             " has failed: the input declares 25 pages, but page 25 was not "
                             "written!\n";
  EXPECT_NE(result.output.find(failed), std::string::npos) << result.output;
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(sandbox.at("out"))) {
    if (entry.path().filename() == kRecordName) continue;
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::set<std::string>{"a05.png"});

  // The next run converts it again, and the one after finds it finished.
  sandbox.unsetEnv("FAKECONV_PAGES");
  result = sandbox.run(args);
  EXPECT_NE(result.output.find("<<<a.ps => " + nativePath("out/a.png") + " has been finished.\n"),
            std::string::npos)
      << result.output;
  result = sandbox.run(args);
  EXPECT_NE(result.output.find("File a.ps exists and is skipped...\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(sandbox.calls().size(), 2u);
}
