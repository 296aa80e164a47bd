// SPDX-License-Identifier: Apache-2.0
// The record of what each conversion wrote: only files it shows as an
// input's own, unchanged, are ever removed as that input's earlier
// outputs; another input's output is never taken as finished; -update
// sees changed options; a rerun skips what the record knows without
// opening the input; and a record that cannot be read or written changes
// nothing but what it would have allowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ordered-output.h"
#include "engines/converter-names.h"
#include "host/platform.h"
#include "jobs/output-record.h"
#include "support/real-converters.h"
#include "support/test-support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// Rewrites path with content, keeping its identity and, to the host's
// full precision, its modification time.
void rewriteKeepingTime(const std::string& path, const std::string& content) {
#ifdef _WIN32
  FILETIME written;
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::GetFileTime(handle, nullptr, nullptr, &written));
  DWORD count = 0;
  ASSERT_TRUE(::WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &count,
                          nullptr));
  ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &written));
  ::CloseHandle(handle);
#else
  const fs::file_time_type time = fs::last_write_time(path);
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
  std::fclose(file);
  fs::last_write_time(path, time);
#endif
}

std::string postScriptPages(int pages) {
  return "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n";
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size())) {
    ++count;
  }
  return count;
}

// A sandbox with the fake Ghostscript and an input directory.
struct GhostscriptTree {
  GhostscriptTree() {
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
  }
  RunResult run(std::vector<std::string> options) const {
    options.push_back("-gs");
    options.push_back(nativePath("in/*.ps"));
    options.push_back(nativePath("out/*.png"));
    return sandbox.run(options);
  }
  Sandbox sandbox;
};

}  // namespace

TEST(OutputRecord, AFileNoConversionOfTheInputWroteIsNeverRemovedAsItsPage) {
  // a.ps has 2 pages, so a3.png is named like its third.
  // clang-format off
  struct Case {
    const char* why;
    bool ownedByA3;  // a3.png is a3.ps's output, else the user's own
    const char* mode;
  } cases[] = {
      {"a user's file, first run", false, "-skip"},
      {"a user's file, -overwrite", false, "-overwrite"},
      {"another input's output, -overwrite", true, "-overwrite"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GhostscriptTree tree;
    std::string kept = "the user's own";
    if (c.ownedByA3) {
      writeFile(tree.sandbox.at("in/a3.ps"), postScriptPages(1));
      ASSERT_EQ(tree.run({}).exitStatus, 0);
      kept = readFile(tree.sandbox.at("out/a3.png"));
    } else {
      makeDirectories(tree.sandbox.at("out"));
      writeFile(tree.sandbox.at("out/a3.png"), kept);
    }
    writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(2));
    const RunResult result = tree.run({c.mode});
    EXPECT_TRUE(pathExists(tree.sandbox.at("out/a2.png"))) << result.output;
    EXPECT_EQ(readFile(tree.sandbox.at("out/a3.png")), kept) << result.output;
    EXPECT_EQ(result.output.find("Removed"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Warning: 1 file(s) named like outputs of " +
                                 nativePath("in/a.ps") +
                                 " are left, as the record does not "
                                 "show them as its own, unchanged: " +
                                 nativePath("out/a3.png") + "\n"),
              std::string::npos)
        << result.output;
  }
}

TEST(OutputRecord, AShorterDocumentLosesItsRecordedPagesAtAnyWidth) {
  // clang-format off
  struct Case {
    const char* why;
    int pages;
    std::vector<std::string> left;
  } cases[] = {
      {"12 pages become 3", 3, {"book1.png", "book2.png", "book3.png"}},
      {"12 pages become 1", 1, {"book.png"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const char* mode : {"-skip", "-overwrite"}) {
      SCOPED_TRACE(std::string(c.why) + ", " + mode);
      GhostscriptTree tree;
      writeFile(tree.sandbox.at("in/book.ps"), postScriptPages(12));
      ASSERT_EQ(tree.run({}).exitStatus, 0);
      ASSERT_TRUE(pathExists(tree.sandbox.at("out/book12.png")));
      writeFile(tree.sandbox.at("in/book.ps"), postScriptPages(c.pages));
      const RunResult result = tree.run({mode});
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_EQ(entries(tree.sandbox.at("out")),
                std::set<std::string>(c.left.begin(), c.left.end()));
      EXPECT_NE(result.output.find(
                    "Removed 12 file(s) of an earlier conversion of " + nativePath("in/book.ps") +
                    " that this one did not write again: " + nativePath("out/book01.png") +
                    " ... " + nativePath("out/book12.png") + "\n"),
                std::string::npos)
          << result.output;
    }
  }
}

TEST(OutputRecord, NoSkipLineOverAnOutputThePassRemoved) {
  // a.ps shrinks from 12 pages to 1 and a01.ps appears: converting a.ps
  // removes a01.png as its earlier page, before a01.ps's verdict, or
  // while a01.ps waits for its verdict beside it (-jobs=2). a01.ps is
  // then converted; where that fails, what it wrote is taken away.
  // clang-format off
  struct Case {
    const char* jobs;
    bool a01Fails;
  } cases[] = {{"-jobs=1", false}, {"-jobs=2", false}, {"-jobs=1", true}};
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.jobs) + (c.a01Fails ? ", a01.ps fails" : ""));
    GhostscriptTree tree;
    writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(12));
    ASSERT_EQ(tree.run({}).exitStatus, 0);
    writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(1));
    writeFile(tree.sandbox.at("in/a01.ps"), postScriptPages(1));
    if (c.a01Fails) {
      tree.sandbox.setEnv("FAKECONV_FAIL_ON", "a01");
      tree.sandbox.setEnv("FAKECONV_STATUS", "1");
    }
    const RunResult result = tree.run({c.jobs});
    EXPECT_EQ(result.exitStatus, c.a01Fails ? 1 : 0) << result.output;
    EXPECT_EQ(result.output.find("exists and is skipped"), std::string::npos) << result.output;
    const std::set<std::string> left =
        c.a01Fails ? std::set<std::string>{"a.png"} : std::set<std::string>{"a.png", "a01.png"};
    EXPECT_EQ(entries(tree.sandbox.at("out")), left);
    const std::vector<FakeCall> calls = tree.sandbox.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].args.back(), nativePath("in/a01.ps"));
  }
}

TEST(OutputRecord, WhatIsNoRegularFileIsNoFinishedOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a right that a Windows user may not have";
#endif
  // A dangling link in place of b.png or of a middle page: converted over
  // it with a line, the link replaced, nothing made where it led.
  // clang-format off
  struct Case {
    const char* why;
    int pages;
    const char* link;
    const char* mode;
    const char* reason;
  } cases[] = {
      {"the output", 1, "out/b.png", "-skip", "its output out/b.png is not a regular file"},
      {"a middle page, -update", 3, "out/b2.png", "-update",
       "its output out/b2.png is not a regular file"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GhostscriptTree tree;
    writeFile(tree.sandbox.at("in/b.ps"), postScriptPages(c.pages));
    ASSERT_EQ(tree.run({}).exitStatus, 0);
    fs::remove(tree.sandbox.at(c.link));
    fs::create_symlink("gone.png", tree.sandbox.at(c.link));

    const RunResult shown = tree.run({"-n", c.mode});
    EXPECT_NE(shown.output.find("File in/b.ps would be converted: " + std::string(c.reason) +
                                ".\n"),
              std::string::npos)
        << shown.output;
    const RunResult result = tree.run({c.mode});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("Warning: " + std::string(c.link) +
                                 " is not a regular file and is replaced by the output of "
                                 "in/b.ps!\n"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::is_symlink(tree.sandbox.at(c.link)));
    EXPECT_EQ(readFile(tree.sandbox.at(c.link)).compare(0, 10, "output of "), 0);
    EXPECT_FALSE(pathExists(tree.sandbox.at("out/gone.png")));
  }
}

TEST(OutputRecord, OneNamedFileGetsTheVerdictOfABatchFile) {
  // book.ps's pages are recorded; cover.ps is named alone with
  // out/book01.png, or a.ps with its own current output.
  const std::string taken = "Error: File " + nativePath("in/cover.ps") +
                            " is not converted: " + nativePath("out/book01.png") +
                            " is the output of " + nativePath("in/book.ps") + "!\n";
  const std::string replaced = "Warning: " + nativePath("out/book01.png") + ", the output of " +
                               nativePath("in/book.ps") + ", is replaced by that of " +
                               nativePath("in/cover.ps") + "!\n";
  const std::string skipped = "File " + nativePath("in/a.ps") + " exists and is skipped...\n";
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string line;  // empty: none of the three above
    bool converted;
    int status;
  } cases[] = {
      {"another input's page is refused", {"in/cover.ps", "out/book01.png"}, taken, false, 1},
      {"-update refuses it too", {"-update", "in/cover.ps", "out/book01.png"}, taken, false, 1},
      {"-overwrite replaces it with a line", {"-overwrite", "in/cover.ps", "out/book01.png"},
       replaced, true, 0},
      {"-update skips a current output", {"-update", "in/a.ps", "out/a.png"}, skipped, false, 0},
      {"without -update a current output is converted again", {"in/a.ps", "out/a.png"}, "",
       true, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GhostscriptTree tree;
    writeFile(tree.sandbox.at("in/book.ps"), postScriptPages(12));
    writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(1));
    writeFile(tree.sandbox.at("in/cover.ps"), postScriptPages(1));
    ASSERT_EQ(tree.run({}).exitStatus, 0);
    const std::string page = readFile(tree.sandbox.at("out/book01.png"));
    const std::size_t before = tree.sandbox.calls().size();
    std::vector<std::string> args = {"-gs"};
    for (const std::string& arg : c.args) args.push_back(nativePath(arg));
    const RunResult result = tree.sandbox.run(args);
    EXPECT_EQ(result.exitStatus, c.status) << result.output;
    for (const std::string& line : {taken, replaced, skipped}) {
      EXPECT_EQ(result.output.find(line) != std::string::npos, line == c.line)
          << line << result.output;
    }
    EXPECT_EQ(tree.sandbox.calls().size() - before, c.converted ? 1u : 0u);
    // Every later batch still knows book.ps's page as its own.
    if (!c.converted) {
      EXPECT_EQ(readFile(tree.sandbox.at("out/book01.png")), page);
      EXPECT_EQ(tree.run({}).exitStatus, 0);
    }
  }
}

TEST(OutputRecord, ARecordedPageThatChangedSinceIsLeft) {
  GhostscriptTree tree;
  writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(4));
  ASSERT_EQ(tree.run({}).exitStatus, 0);
  writeFile(tree.sandbox.at("out/a4.png"), "edited by hand");
  writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(2));
  const RunResult result = tree.run({"-overwrite"});
  EXPECT_EQ(readFile(tree.sandbox.at("out/a4.png")), "edited by hand");
  EXPECT_FALSE(pathExists(tree.sandbox.at("out/a3.png")));
  EXPECT_NE(result.output.find("are left, as the record does not show them as its own, "
                               "unchanged: " +
                               nativePath("out/a4.png") + "\n"),
            std::string::npos)
      << result.output;
}

TEST(OutputRecord, UpdateConvertsAgainWhenTheOptionsChanged) {
  GhostscriptTree tree;
  writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(1));
  ASSERT_EQ(tree.run({"-r20"}).exitStatus, 0);
  const RunResult changed = tree.run({"-update", "-r30"});
  EXPECT_NE(changed.output.find("has been finished."), std::string::npos) << changed.output;
  ASSERT_EQ(tree.sandbox.calls().size(), 2u);
  const std::vector<std::string> args = tree.sandbox.calls()[1].args;
  EXPECT_NE(std::find(args.begin(), args.end(), "-r30"), args.end());
  for (const char* mode : {"-update", "-skip"}) {
    const RunResult again = tree.run({mode, "-r30"});
    EXPECT_NE(again.output.find("exists and is skipped"), std::string::npos) << again.output;
  }
  EXPECT_EQ(tree.sandbox.calls().size(), 2u);
}

TEST(OutputRecord, UpdateSeesAnInputChangedByMoreThanItsTime) {
  // Each change leaves the input no newer than its output.
  enum class Change { LargerTimeKept, CopyTimeKept, EditedWhileConverted };
  // clang-format off
  struct Case {
    const char* why;
    Change change;
  } cases[] = {
      {"larger, its time kept", Change::LargerTimeKept},
      {"a copy in its place, its time kept", Change::CopyTimeKept},
      {"edited while it was converted", Change::EditedWhileConverted},
  };
  // clang-format on
  const std::string edited = "Warning: " + nativePath("in/a.ps") +
                             " has changed while it was converted; its output may not show it "
                             "as it is now!\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GhostscriptTree tree;
    const std::string input = tree.sandbox.at("in/a.ps");
    writeFile(input, postScriptPages(1));
    if (c.change == Change::EditedWhileConverted) tree.sandbox.setEnv("FAKECONV_APPEND_TO", input);
    const RunResult first = tree.run({});
    ASSERT_EQ(first.exitStatus, 0) << first.output;
    EXPECT_EQ(first.output.find(edited) != std::string::npos,
              c.change == Change::EditedWhileConverted)
        << first.output;
    tree.sandbox.unsetEnv("FAKECONV_APPEND_TO");
    if (c.change == Change::LargerTimeKept) {
      rewriteKeepingTime(input, postScriptPages(1) + "%%EOF\n");
    } else if (c.change == Change::CopyTimeKept) {
      const fs::file_time_type time = fs::last_write_time(input);
      fs::copy_file(input, input + ".copy");
      fs::rename(input + ".copy", input);
      fs::last_write_time(input, time);
    }

    const RunResult shown = tree.run({"-n", "-update"});
    EXPECT_NE(shown.output.find("File " + nativePath("in/a.ps") +
                                " would be converted: its input has changed since it was "
                                "converted.\n"),
              std::string::npos)
        << shown.output;
    const RunResult update = tree.run({"-update"});
    EXPECT_NE(update.output.find("has been finished."), std::string::npos) << update.output;
    EXPECT_EQ(update.output.find(edited), std::string::npos) << update.output;
    const RunResult again = tree.run({"-update"});
    EXPECT_NE(again.output.find("exists and is skipped"), std::string::npos) << again.output;
    EXPECT_EQ(tree.sandbox.calls().size(), 2u);
  }
}

TEST(OutputRecord, ARerunSkipsWhatTheRecordKnowsWithoutOpeningTheInput) {
  // The input is rewritten to declare another page count, with its size,
  // identity and time kept: only a run that opens it can tell.
  GhostscriptTree tree;
  const std::string input = tree.sandbox.at("in/a.ps");
  writeFile(input, postScriptPages(3));
  ASSERT_EQ(tree.run({}).exitStatus, 0);
  rewriteKeepingTime(input, postScriptPages(4));
  const RunResult rerun = tree.run({});
  EXPECT_NE(rerun.output.find("exists and is skipped"), std::string::npos) << rerun.output;

  // Without the record, the input is read as before: page 4 is missing.
  fs::remove(tree.sandbox.at("out") + kDirSeparator + kRecordName);
  const RunResult without = tree.run({});
  EXPECT_NE(without.output.find("has been finished."), std::string::npos) << without.output;
  EXPECT_TRUE(pathExists(tree.sandbox.at("out/a4.png")));
}

TEST(OutputRecord, ARecordThatCannotBeTrustedIsSaidOnceAndRemovesNothing) {
  // After each fault, a.ps shrinks from 3 pages to 2 and is converted
  // again: a3.png would go only on the strength of the record.
  // clang-format off
  struct Case {
    const char* why;
    void (*spoil)(const std::string& record);
    const char* warning;
  } cases[] = {
      {"the last line cut short", [](const std::string& record) {
         const std::string text = readFile(record);
         writeFile(record, text.substr(0, text.size() - 7));
       }, "line(s) of the record"},
      {"a figure of the line changed", [](const std::string& record) {
         std::string text = readFile(record);
         const std::size_t at = text.find("\t3\t");  // the page count
         text[at + 1] = '9';
         writeFile(record, text);
       }, "line(s) of the record"},
      {"garbage in place of the line", [](const std::string& record) {
         writeFile(record, "brovanta-record\t1\n\x01\x02 garbage \xff\n");
       }, "line(s) of the record"},
      {"a version this program does not write", [](const std::string& record) {
         std::string text = readFile(record);
         text.replace(0, text.find('\n'), "brovanta-record\t9");
         writeFile(record, text);
       }, "is not one this version of the program writes"},
      {"a directory in its place", [](const std::string& record) {
         fs::remove(record);
         makeDirectories(record);
       }, "is not a file"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GhostscriptTree tree;
    writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(3));
    ASSERT_EQ(tree.run({}).exitStatus, 0);
    const std::string record = tree.sandbox.at("out") + kDirSeparator + kRecordName;
    c.spoil(record);
    writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(2));
    const RunResult result = tree.run({"-overwrite"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(occurrences(result.output, c.warning), 1u) << result.output;
    EXPECT_TRUE(pathExists(tree.sandbox.at("out/a3.png"))) << result.output;
    EXPECT_TRUE(pathExists(tree.sandbox.at("out/a2.png"))) << result.output;
  }
}

TEST(OutputRecord, TwoRunsAddingAtOnceLeaveEveryLineWhole) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  makeDirectories(sandbox.at("in"));
  for (int i = 0; i < 40; ++i) {
    writeFile(sandbox.at("in/a" + std::to_string(i) + ".jpg"), "jpg");
    writeFile(sandbox.at("in/b" + std::to_string(i) + ".jpg"), "jpg");
  }
  const std::string out = nativePath("out/*.png");
  std::thread other([&]() { sandbox.run({"-jobs=4", nativePath("in/b*.jpg"), out}); });
  const RunResult mine = sandbox.run({"-jobs=4", nativePath("in/a*.jpg"), out});
  other.join();
  EXPECT_EQ(mine.exitStatus, 0) << mine.output;
  const std::string record = readFile(sandbox.at("out") + kDirSeparator + kRecordName);
  EXPECT_EQ(occurrences(record, "\nconversion\t"), 80u) << record;
  // Every line checks: a rerun of both warns of nothing and skips all.
  const RunResult rerun = sandbox.run({nativePath("in/*.jpg"), out});
  EXPECT_EQ(rerun.output.find("Warning"), std::string::npos) << rerun.output;
  EXPECT_EQ(occurrences(rerun.output, "exists and is skipped"), 80u) << rerun.output;
}

TEST(OutputRecord, ARecordAnotherRunHasJustBegunIsAddedTo) {
  // Made empty, as by a run that is about to write its first line, or
  // begun twice at once: the lines of both runs are read back.
  for (const char* begun : {"", "brovanta-record\t1\n"}) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    makeDirectories(sandbox.at("in"));
    makeDirectories(sandbox.at("out"));
    writeFile(sandbox.at("in/a.jpg"), "jpg");
    writeFile(sandbox.at("out") + kDirSeparator + kRecordName, begun);
    const RunResult first = sandbox.run({nativePath("in/*.jpg"), nativePath("out/*.png")});
    EXPECT_EQ(first.output.find("Warning"), std::string::npos) << first.output;
    const std::string record = readFile(sandbox.at("out") + kDirSeparator + kRecordName);
    EXPECT_EQ(record.compare(0, 16, "brovanta-record\t"), 0) << record;
    EXPECT_EQ(occurrences(record, "\nconversion\t"), 1u) << record;
    // A second header, from two runs that began it at once, is no line.
    writeFile(sandbox.at("out") + kDirSeparator + kRecordName, record + "brovanta-record\t1\n");
    const RunResult rerun = sandbox.run({nativePath("in/*.jpg"), nativePath("out/*.png")});
    EXPECT_EQ(rerun.output.find("Warning"), std::string::npos) << rerun.output;
    EXPECT_EQ(occurrences(rerun.output, "exists and is skipped"), 1u) << rerun.output;
  }
}

TEST(OutputRecord, TheRecordIsNeverAnInputNorTheReport) {
  GhostscriptTree tree;
  writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(1));
  ASSERT_EQ(tree.run({}).exitStatus, 0);
  const std::string record = readFile(tree.sandbox.at("out") + kDirSeparator + kRecordName);
  // Every name of the output directory is listed as an input.
  Sandbox& sandbox = tree.sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  const RunResult listed = sandbox.run({"-im", nativePath("out/*.*"), nativePath("copy/*.jpg")});
  EXPECT_EQ(listed.output.find(kRecordName), std::string::npos) << listed.output;
  EXPECT_FALSE(pathExists(sandbox.at("copy/.brovanta-record.jpg")));
  for (const std::string& report : {nativePath("out/.brovanta-record"), std::string(kRecordName)}) {
    const RunResult refused = tree.run({"-report=" + report});
    EXPECT_EQ(refused.exitStatus, 1) << refused.output;
    EXPECT_NE(refused.output.find("Error: The report file " + report +
                                  " is named as a record of outputs; name another file!\n"),
              std::string::npos)
        << refused.output;
  }
  EXPECT_EQ(readFile(tree.sandbox.at("out") + kDirSeparator + kRecordName), record);
}

TEST(OutputRecord, NamesWithEscapedBytesReadBackAsWritten) {
  TempDir dir;
  const std::string directory = dir.path() + kDirSeparator;
  RecordedConversion written;
  // Names hold no separator, which no line may name.
  written.input = "tab\there\nline\r.ps";
  written.inputSize = 12;
  written.inputModified.nanoseconds = -5;
  written.recipe = "0123456789abcdef";
  written.handedOn = " \"-sPAPERSIZE=a4\" \\\\x";
  written.pageCount = 2;
  written.files = {{"tab\there1.png", 3, {7}}, {"new\nline2.png", 4, {8}}};
  std::string reason;
  ASSERT_TRUE(appendToRecord(directory + kRecordName, written, &reason)) << reason;
  OrderedOutput output;
  OutputRecord record(directory, directory, output);
  const RecordedConversion* read = record.find(written.input);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->handedOn, written.handedOn);
  EXPECT_EQ(read->inputModified.nanoseconds, -5);
  EXPECT_EQ(read->pageCount, 2);
  ASSERT_EQ(read->files.size(), 2u);
  EXPECT_EQ(read->files[0].name, "tab\there1.png");
  EXPECT_EQ(read->files[1].name, "new\nline2.png");
  EXPECT_EQ(record.writerOf("new\nline2.png"), read);
}

class OutputRecordWithGhostscript : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = whyNoSystemConverters({"gs"});
    if (!why.empty()) GTEST_SKIP() << why;
    useSystemConverters(sandbox);
  }
  Sandbox sandbox;
};

TEST_F(OutputRecordWithGhostscript, AnotherInputTypesOutputIsNotThisInputsFinishedOutput) {
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/grdemo.ps"), postScript(1, 200, 100));
  ASSERT_EQ(sandbox.run({"-r10", nativePath("in/*.ps"), nativePath("out/*.png")}).exitStatus, 0);
  const std::string fromPostScript = readFile(sandbox.at("out/grdemo.png"));
  ASSERT_EQ(sandbox.run({nativePath("in/grdemo.ps"), nativePath("in/grdemo.pdf")}).exitStatus, 0);

  const RunResult refused = sandbox.run({"-r10", nativePath("in/*.pdf"), nativePath("out/*.png")});
  EXPECT_EQ(refused.exitStatus, 1) << refused.output;
  EXPECT_NE(refused.output.find("Error: File " + nativePath("in/grdemo.pdf") +
                                " is not converted: " + nativePath("out/grdemo.png") +
                                " is the output of " + nativePath("in/grdemo.ps") + "!\n"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(readFile(sandbox.at("out/grdemo.png")), fromPostScript);

  const RunResult replaced =
      sandbox.run({"-overwrite", "-r20", nativePath("in/*.pdf"), nativePath("out/*.png")});
  EXPECT_EQ(replaced.exitStatus, 0) << replaced.output;
  EXPECT_NE(replaced.output.find("Warning: " + nativePath("out/grdemo.png") + ", the output of " +
                                 nativePath("in/grdemo.ps") + ", is replaced by that of " +
                                 nativePath("in/grdemo.pdf") + "!\n"),
            std::string::npos)
      << replaced.output;
  EXPECT_NE(readFile(sandbox.at("out/grdemo.png")), fromPostScript);
  // Now the PDF's: its own rerun skips it, the PostScript's is refused.
  const RunResult rerun = sandbox.run({"-r20", nativePath("in/*.pdf"), nativePath("out/*.png")});
  EXPECT_NE(rerun.output.find("exists and is skipped"), std::string::npos) << rerun.output;
  const RunResult other = sandbox.run({"-r20", nativePath("in/*.ps"), nativePath("out/*.png")});
  EXPECT_NE(other.output.find("is the output of " + nativePath("in/grdemo.pdf")), std::string::npos)
      << other.output;
}

TEST(OutputRecord, DryRunSaysWhyEachFileWouldBeConverted) {
  GhostscriptTree tree;
  for (const char* name : {"in/b.ps", "in/c.ps", "in/d.ps"}) {
    writeFile(tree.sandbox.at(name), postScriptPages(1));
  }
  writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(3));
  ASSERT_EQ(tree.run({"-r20"}).exitStatus, 0);
  fs::remove(tree.sandbox.at("out/a2.png"));
  fs::last_write_time(tree.sandbox.at("in/b.ps"),
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  fs::remove(tree.sandbox.at("in/d.ps"));
  writeFile(tree.sandbox.at("in/e.ps"), postScriptPages(1));
  const std::string record = readFile(tree.sandbox.at("out") + kDirSeparator + kRecordName);

  const RunResult shown = tree.run({"-n", "-update", "-r30"});
  const auto why = [](const char* input, const std::string& reason) {
    return "File " + nativePath(std::string("in/") + input) + " would be converted: " + reason +
           ".\n";
  };
  for (const std::string& line :
       {why("a.ps", "page 2 of its output is missing"),
        why("b.ps", "its input is newer than its output"),
        why("c.ps", "its options have changed: -r20 -> -r30"), why("e.ps", "it has no output"),
        "Output(s) of " + nativePath("in/d.ps") +
            ", which no longer exists, would be left: " + nativePath("out/d.png") + "\n"}) {
    EXPECT_NE(shown.output.find(line), std::string::npos) << line << shown.output;
  }
  const RunResult removal = tree.run({"-n", "-removegone", "-r20"});
  EXPECT_NE(removal.output.find("Output(s) of " + nativePath("in/d.ps") +
                                ", which no longer exists, would be removed: " +
                                nativePath("out/d.png") + "\n"),
            std::string::npos)
      << removal.output;
  EXPECT_EQ(removal.output.find("would be converted: " + nativePath("in/c.ps")), std::string::npos);
  // -n changed nothing.
  EXPECT_TRUE(pathExists(tree.sandbox.at("out/d.png")));
  EXPECT_EQ(readFile(tree.sandbox.at("out") + kDirSeparator + kRecordName), record);
  EXPECT_EQ(tree.sandbox.calls().size(), 4u);
}

TEST(OutputRecord, RemoveGoneTakesOnlyUnchangedRecordedOutputsOfInputsNoLongerThere) {
  GhostscriptTree tree;
  writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(1));
  writeFile(tree.sandbox.at("in/gone.ps"), postScriptPages(2));
  writeFile(tree.sandbox.at("in/edited.ps"), postScriptPages(1));
  ASSERT_EQ(tree.run({}).exitStatus, 0);
  for (const char* name : {"in/gone.ps", "in/edited.ps"}) fs::remove(tree.sandbox.at(name));
  writeFile(tree.sandbox.at("out/edited.png"), "edited by hand");
  writeFile(tree.sandbox.at("out/notes.png"), "the user's own");

  // Without the option they stay.
  EXPECT_EQ(tree.run({}).exitStatus, 0);
  EXPECT_TRUE(pathExists(tree.sandbox.at("out/gone1.png")));

  const RunResult removed = tree.run({"-removegone"});
  EXPECT_EQ(removed.exitStatus, 0) << removed.output;
  EXPECT_NE(removed.output.find("Removed 2 file(s) of " + nativePath("in/gone.ps") +
                                ", which no longer exists: " + nativePath("out/gone1.png") +
                                " ... " + nativePath("out/gone2.png") + "\n"),
            std::string::npos)
      << removed.output;
  EXPECT_NE(removed.output.find("are left, as they have changed since: " +
                                nativePath("out/edited.png") + "\n"),
            std::string::npos)
      << removed.output;
  EXPECT_EQ(entries(tree.sandbox.at("out")),
            (std::set<std::string>{"a.png", "edited.png", "notes.png"}));
  EXPECT_EQ(readFile(tree.sandbox.at("out/edited.png")), "edited by hand");
  // The record has forgotten them: the next run says nothing of them.
  const RunResult again = tree.run({"-n", "-removegone"});
  EXPECT_EQ(again.output.find("no longer exists"), std::string::npos) << again.output;

  // An input that comes back and is converted again is the record's once
  // more: its line after the one that dropped it counts.
  writeFile(tree.sandbox.at("in/gone.ps"), postScriptPages(2));
  ASSERT_EQ(tree.run({}).exitStatus, 0);
  const RunResult back = tree.run({"-n", "-update", "-r14"});
  EXPECT_NE(back.output.find("File " + nativePath("in/gone.ps") +
                             " would be converted: its options have changed"),
            std::string::npos)
      << back.output;
}

#ifndef _WIN32
TEST(OutputRecord, NothingIsWrittenThroughALinkNorIntoASharedCopy) {
  // Each run adds b.ps's line; where a link waits at the name of the next
  // record, a line that does not check makes the run write the record anew.
  // clang-format off
  struct Case {
    const char* why;
    const char* planted;  // the name in out/ given to the link
    const char* target;   // what it leads to, below the work directory
    bool hard;
    const char* warning;  // said once, or nullptr
  } cases[] = {
      {"the record a link to a user's file", ".brovanta-record", "notes.txt", false,
       "was a link; a record of its own replaces it"},
      {"the record a link to another directory's record", ".brovanta-record",
       "other/.brovanta-record", false, "was a link; a record of its own replaces it"},
      {"the record a copy's hard link (cp -al)", ".brovanta-record", "snapshot", true, nullptr},
      {"a link to a user's file at the next record", ".brovanta-record-next", "notes.txt", false,
       nullptr},
      {"a hard link to a user's file there", ".brovanta-record-next", "notes.txt", true, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GhostscriptTree tree;
    Sandbox& sandbox = tree.sandbox;
    writeFile(sandbox.at("in/a.ps"), postScriptPages(1));
    writeFile(sandbox.at("notes.txt"), "the user's own\n");
    ASSERT_EQ(sandbox.run({"-gs", "in/*.ps", "other/*.png"}).exitStatus, 0);
    ASSERT_EQ(tree.run({}).exitStatus, 0);
    const std::string record = sandbox.at("out/.brovanta-record");
    const std::string planted = sandbox.at(std::string("out/") + c.planted);
    if (std::string(c.target) == "snapshot") {
      fs::create_hard_link(record, sandbox.at(c.target));
    } else if (c.planted == std::string(kRecordName)) {
      fs::remove(record);
      fs::create_symlink(sandbox.at(c.target), planted);
    } else {
      if (c.hard) {
        fs::create_hard_link(sandbox.at(c.target), planted);
      } else {
        fs::create_symlink(sandbox.at(c.target), planted);
      }
      writeFile(record, readFile(record) + "garbled\n");
    }
    const std::string before = readFile(sandbox.at(c.target));
    writeFile(sandbox.at("in/b.ps"), postScriptPages(1));

    const RunResult result = tree.run({});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    if (c.warning != nullptr) {
      EXPECT_EQ(occurrences(result.output, c.warning), 1u) << result.output;
    }
    EXPECT_EQ(readFile(sandbox.at(c.target)), before);
    EXPECT_FALSE(fs::is_symlink(record));
    EXPECT_EQ(fs::hard_link_count(record), 1u);
    // The record of its own is used: a rerun skips both, warning of nothing.
    const RunResult rerun = tree.run({});
    EXPECT_EQ(rerun.output.find("Warning"), std::string::npos) << rerun.output;
    EXPECT_EQ(occurrences(rerun.output, "exists and is skipped"), 2u) << rerun.output;
    EXPECT_NE(readFile(record).find("\nconversion\t../in/b.ps\t"), std::string::npos)
        << readFile(record);
  }
}
#endif

TEST(OutputRecord, AForgedLineNamingAFileElsewhereRemovesNothing) {
  // Anyone who may write in the output directory can add a line that
  // checks; one naming a file outside it, as it is now, is not trusted.
  GhostscriptTree tree;
  writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(1));
  ASSERT_EQ(tree.run({}).exitStatus, 0);
  const std::string victim = tree.sandbox.at("victim.txt");
  writeFile(victim, "kept");
  FileFacts facts;
  ASSERT_TRUE(hostFileFacts(victim, &facts));
  RecordedConversion forged;
  forged.input = "a.ps";
  forged.recipe = "0000000000000000";
  forged.files = {{nativePath("../victim.txt"), facts.size, facts.modified}};
  std::string reason;
  ASSERT_TRUE(appendToRecord(tree.sandbox.at("out") + kDirSeparator + kRecordName, forged,
                             &reason));
  const RunResult result = tree.run({"-overwrite"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(readFile(victim), "kept") << result.output;
  EXPECT_EQ(occurrences(result.output, "line(s) of the record"), 1u) << result.output;
}

namespace {

// Copies the directory from to to as cp -a would: with the files' times.
void copyKeepingTimes(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // CopyFile keeps the time to its full precision; the standard library
  // of MinGW reads it to the second.
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    const fs::path copy = fs::path(to) / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(copy);
    } else {
      ASSERT_TRUE(::CopyFileA(entry.path().string().c_str(), copy.string().c_str(), TRUE));
    }
  }
#else
  fs::copy(from, to, fs::copy_options::recursive);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    fs::last_write_time(fs::path(to) / fs::relative(entry.path(), from),
                        fs::last_write_time(entry.path()));
  }
#endif
}

// Runs the fake Ghostscript over the .ps files of inputs into outputs.
RunResult convertTree(const Sandbox& sandbox, const std::string& inputs, const std::string& outputs,
                      std::vector<std::string> options = {}) {
  options.push_back("-gs");
  options.push_back(nativePath(inputs + "/*.ps"));
  options.push_back(nativePath(outputs + "/*.png"));
  return sandbox.run(options);
}

}  // namespace

TEST(OutputRecord, InputsOfOneNameInTwoFoldersAreTwoOwners) {
  // 2023/report.ps, of 5 pages, wrote png/report1..5.png first.
  // clang-format off
  struct Case {
    const char* why;
    int pages;  // of 2024/report.ps
    const char* mode;
    int exitStatus;
    std::string line;
  } cases[] = {
      {"a shorter one removes none of the other's pages", 1, "-skip", 0, ""},
      {"as long, skipping: refused", 5, "-skip", 1,
       "Error: File " + nativePath("2024/report.ps") + " is not converted: " +
           nativePath("png/report1.png") + " is the output of " + nativePath("2023/report.ps") +
           "!\n"},
      {"as long, -overwrite: replaced, said so", 5, "-overwrite", 0,
       "Warning: " + nativePath("png/report1.png") + ", the output of " +
           nativePath("2023/report.ps") + ", is replaced by that of " +
           nativePath("2024/report.ps") + "!\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("2023"));
    makeDirectories(sandbox.at("2024"));
    writeFile(sandbox.at("2023/report.ps"), postScriptPages(5));
    ASSERT_EQ(convertTree(sandbox, "2023", "png").exitStatus, 0);
    writeFile(sandbox.at("2024/report.ps"), postScriptPages(c.pages));
    const RunResult result = convertTree(sandbox, "2024", "png", {c.mode});
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
    EXPECT_EQ(result.output.find("Removed"), std::string::npos) << result.output;
    for (int page = 1; page <= 5; ++page) {
      EXPECT_TRUE(pathExists(sandbox.at("png/report" + std::to_string(page) + ".png")))
          << page << result.output;
    }
    if (!c.line.empty()) {
      EXPECT_NE(result.output.find(c.line), std::string::npos) << result.output;
    }
    if (c.pages == 1) {
      EXPECT_TRUE(pathExists(sandbox.at("png/report.png"))) << result.output;
    }
  }
}

TEST(OutputRecord, AMovedTreeKeepsItsOutputsAndACopiedInputIsAnotherOwner) {
  // After the move and a rerun, a.ps shrinks from 3 pages to 2 (the same
  // file, of another size) and is converted with -overwrite: a3.png goes
  // only where the record still shows it as a.ps's own; a copy's pages
  // replace another input's.
  // clang-format off
  struct Case {
    const char* why;
    void (*move)(const Sandbox& sandbox);
    const char* inputs;
    const char* outputs;
    bool own;
  } cases[] = {
      {"both moved", [](const Sandbox& s) {
         makeDirectories(s.at("moved"));
         fs::rename(s.at("in"), s.at("moved/in"));
         fs::rename(s.at("out"), s.at("moved/out"));
       }, "moved/in", "moved/out", true},
      {"both copied", [](const Sandbox& s) {
         makeDirectories(s.at("copy"));
         copyKeepingTimes(s.at("in"), s.at("copy/in"));
         copyKeepingTimes(s.at("out"), s.at("copy/out"));
       }, "copy/in", "copy/out", true},
      {"the inputs moved alone", [](const Sandbox& s) {
         fs::rename(s.at("in"), s.at("in2"));
       }, "in2", "out", true},
      {"the outputs moved alone", [](const Sandbox& s) {
         makeDirectories(s.at("far"));
         fs::rename(s.at("out"), s.at("far/out"));
       }, "in", "far/out", true},
      {"the inputs copied alone", [](const Sandbox& s) {
         copyKeepingTimes(s.at("in"), s.at("in2"));
       }, "in2", "out", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GhostscriptTree tree;
    writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(3));
    ASSERT_EQ(tree.run({}).exitStatus, 0);
    c.move(tree.sandbox);
    const RunResult rerun = convertTree(tree.sandbox, c.inputs, c.outputs);
    EXPECT_EQ(rerun.output.find("Warning"), std::string::npos) << rerun.output;
    if (c.own) {
      EXPECT_NE(rerun.output.find("exists and is skipped"), std::string::npos) << rerun.output;
    }
    writeFile(tree.sandbox.at(std::string(c.inputs) + "/a.ps"), postScriptPages(2) + "% edited\n");
    const RunResult shrunk = convertTree(tree.sandbox, c.inputs, c.outputs, {"-overwrite"});
    const std::string a3 = tree.sandbox.at(std::string(c.outputs) + "/a3.png");
    if (c.own) {
      EXPECT_EQ(shrunk.exitStatus, 0) << shrunk.output;
      EXPECT_NE(shrunk.output.find("Removed 1 file(s) of an earlier conversion"), std::string::npos)
          << shrunk.output;
      EXPECT_FALSE(pathExists(a3)) << shrunk.output;
    } else {
      EXPECT_EQ(shrunk.exitStatus, 0) << shrunk.output;
      EXPECT_NE(shrunk.output.find(", the output of " + nativePath("in/a.ps") +
                                   ", is replaced by that of " + nativePath("in2/a.ps") + "!\n"),
                std::string::npos)
          << shrunk.output;
      EXPECT_TRUE(pathExists(a3)) << shrunk.output;
    }
  }
}

TEST(OutputRecord, ARecordOfTheFirstVersionProvesOnlyWhatItsInputsIdentityShows) {
  // The first version keyed lines by the input's file name alone. Its
  // line of 2023/report.ps (5 pages) is that input's by identity and
  // size, and proves nothing of 2024/report.ps.
  // clang-format off
  struct Case {
    const char* why;
    const char* inputs;
    int pages;
    std::vector<int> left;  // pages of png/report*.png left
  } cases[] = {
      {"its own input, edited to 3 pages of the same size", "2023", 3, {1, 2, 3}},
      {"another folder's input of that name, of 1 page", "2024", 1, {1, 2, 3, 4, 5}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("2023"));
    makeDirectories(sandbox.at("2024"));
    writeFile(sandbox.at("2023/report.ps"), postScriptPages(5));
    ASSERT_EQ(convertTree(sandbox, "2023", "png").exitStatus, 0);
    // The same record as the first version wrote it.
    const std::string record = sandbox.at("png") + kDirSeparator + kRecordName;
    std::string first = "brovanta-record\t1\n";
    {
      OrderedOutput output;
      OutputRecord read(sandbox.at("2023") + kDirSeparator, sandbox.at("png") + kDirSeparator,
                        output, OutputRecord::Use::ReadOnly);
      for (const RecordedConversion* conversion : read.conversions()) {
        RecordedConversion named = *conversion;
        named.input = "report.ps";
        first += recordLine(named);
      }
    }
    writeFile(record, first);

    writeFile(sandbox.at(std::string(c.inputs) + "/report.ps"), postScriptPages(c.pages));
    const RunResult result = convertTree(sandbox, c.inputs, "png", {"-overwrite"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output.find("Warning"), std::string::npos) << result.output;
    std::set<std::string> left;
    for (int page : c.left) left.insert("report" + std::to_string(page) + ".png");
    if (c.pages == 1) left.insert("report.png");
    EXPECT_EQ(entries(sandbox.at("png")), left) << result.output;
    EXPECT_EQ(readFile(record).compare(0, 18, "brovanta-record\t2\n"), 0) << readFile(record);
  }
}

TEST(OutputRecord, RunsAddingAndRewritingAtOnceLoseNoLine) {
  // Each adds lines of its own inputs, and lines enough of one input again
  // and again that every reading of the record rewrites it whole.
  TempDir dir;
  const std::string directory = dir.path() + kDirSeparator;
  const std::string path = directory + kRecordName;
  constexpr int kRuns = 4;
  constexpr int kInputs = 40;
  auto inputName = [](int run, int input) {
    return "r" + std::to_string(run) + "-" + std::to_string(input) + ".ps";
  };
  std::vector<std::thread> runs;
  std::vector<std::string> failures(kRuns);
  for (int run = 0; run < kRuns; ++run) {
    runs.emplace_back([&, run]() {
      for (int input = 0; input < kInputs; ++input) {
        RecordedConversion line;
        line.recipe = "0123456789abcdef";
        std::string reason;
        line.input = inputName(run, input);
        if (!appendToRecord(path, line, &reason)) failures[run] += reason + "\n";
        line.input = "again.ps";
        for (int again = 0; again < 40; ++again) {
          if (!appendToRecord(path, line, &reason)) failures[run] += reason + "\n";
        }
        OrderedOutput output;
        OutputRecord record(directory, directory, output);
        if (!record.writable()) failures[run] += "not writable\n";
      }
    });
  }
  for (std::thread& run : runs) run.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  OrderedOutput output;
  OutputRecord record(directory, directory, output, OutputRecord::Use::ReadOnly);
  for (int run = 0; run < kRuns; ++run) {
    for (int input = 0; input < kInputs; ++input) {
      EXPECT_NE(record.find(inputName(run, input)), nullptr) << inputName(run, input);
    }
  }
  EXPECT_EQ(readFile(path).find("brovanta-record\t2\n"), 0u);
  // Only the record itself is left: no next record of a rewrite stays.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{kRecordName});
}

TEST(OutputRecord, AnOutputDirectoryThatCannotBeMadeHoldsNoRecordToWarnAbout) {
  GhostscriptTree tree;
  writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(1));
  // A level longer than any name the file system takes, in a directory
  // that exists: the record's path is then too long, not missing.
  makeDirectories(tree.sandbox.at("out"));
  const std::string unmade = "out/" + std::string(300, 'x');
  for (const RunResult& result :
       {tree.sandbox.run({"-gs", nativePath("in/*.ps"), nativePath(unmade + "/*.png")}),
        tree.sandbox.run({"-gs", nativePath("in/a.ps"), nativePath(unmade + "/a.png")})}) {
    EXPECT_EQ(result.output.find("record"), std::string::npos) << result.output;
  }
}

// A normal run that leaves outputs of inputs no longer there says so once,
// after its closing lines, counting them across its directories; -n lists
// them and -removegone removes them instead.
TEST(OutputRecord, ARunCountsTheOutputsOfGoneInputsItLeaves) {
  const std::string kept =
      "Kept 3 output(s) of inputs no longer there; -removegone removes them.\n";
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool saysKept;
  };
  const std::vector<Case> cases = {
      {"a tree", {"-s"}, true},
      {"-removegone", {"-s", "-removegone"}, false},
      {"-n", {"-s", "-n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GhostscriptTree tree;
    makeDirectories(tree.sandbox.at("in/sub"));
    writeFile(tree.sandbox.at("in/a.ps"), postScriptPages(1));
    writeFile(tree.sandbox.at("in/gone.ps"), postScriptPages(2));
    writeFile(tree.sandbox.at("in/sub/gone.ps"), postScriptPages(1));
    ASSERT_EQ(tree.run({"-s"}).exitStatus, 0);
    fs::remove(tree.sandbox.at("in/gone.ps"));
    fs::remove(tree.sandbox.at("in/sub/gone.ps"));

    const RunResult result = tree.run(c.options);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    const std::string::size_type at = result.output.find(kept);
    if (c.saysKept) {
      // The last line, and only once.
      ASSERT_NE(at, std::string::npos) << result.output;
      EXPECT_EQ(at + kept.size(), result.output.size()) << result.output;
    } else {
      EXPECT_EQ(at, std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("Kept "), std::string::npos) << result.output;
    }
  }
}
