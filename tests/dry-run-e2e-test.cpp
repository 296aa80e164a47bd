// SPDX-License-Identifier: Apache-2.0
// -n: a run that lists, tests, decides and composes as a run would and
// prints the same lines, each conversion ending "would be converted."
// instead of being run; it starts no converter, makes no directory and
// removes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace {

// Every "has been finished." of a run's lines as -n words it.
std::string asPreview(std::string lines) {
  const std::string finished = " has been finished.\n";
  for (std::string::size_type at = 0; (at = lines.find(finished, at)) != std::string::npos;) {
    lines.replace(at, finished.size(), " would be converted.\n");
  }
  return lines;
}

// A tree of inputs: a.ps, b.ps (its output exists), sub/c.ps (three
// pages, numbered) and sub/deeper/d.ps, and pdf files in pdf/.
void prepareTree(Sandbox& sandbox) {
  sandbox.addConverter(converterName(kGhostscriptFileName));
  for (const char* directory : {"in/sub/deeper", "out", "pdf"}) {
    makeDirectories(sandbox.at(directory));
  }
  for (const char* name : {"in/a.ps", "in/b.ps", "in/sub/deeper/d.ps", "pdf/p.pdf"}) {
    writeFile(sandbox.at(name), kOnePage);
  }
  writeFile(sandbox.at("in/sub/c.ps"), "%!PS-Adobe-3.0\n%%Pages: 3\n");
  writeFile(sandbox.at("out/b.png"), "made before");
}

// The lines of -n's own that say why each file would be converted, taken
// out of lines; they are tested beside the record.
std::string withoutReasons(std::string lines) {
  const std::string reason = " would be converted: ";
  for (std::string::size_type at; (at = lines.find(reason)) != std::string::npos;) {
    // A line without its end (as "does not exists!") may stand before it.
    const std::string::size_type start = lines.rfind("File ", at);
    lines.erase(start, lines.find('\n', at) + 1 - start);
  }
  return lines;
}

// One command, given with "/", run with -n in one tree and for real in
// another of the same files. shown holds -n's lines but for its reasons.
struct PreviewAndRun {
  explicit PreviewAndRun(const std::vector<std::string>& slashArgs) {
    std::vector<std::string> args = slashArgs;
    for (std::string& arg : args) arg = nativePath(arg);
    std::vector<std::string> preview = args;
    preview.insert(preview.begin(), "-n");
    prepareTree(dry);
    shown = dry.run(preview);
    shown.output = withoutReasons(shown.output);
    prepareTree(real);
    done = real.run(args);
  }
  Sandbox dry;
  Sandbox real;
  RunResult shown;
  RunResult done;
};

}  // namespace

TEST(DryRun, PrintsWhatTheRunWouldPrintAndDoesNothing) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"a tree, one output existing", {"-s", "-gs", "in/*.ps", "out/*.png"}, 0},
      {"side by side, the same", {"-s", "-jobs=2", "-gs", "in/*.ps", "out/*.png"}, 0},
      {"one file", {"-gs", "in/sub/c.ps", "new/c.png"}, 0},
      // Known beforehand: Ghostscript would empty its own input.
      {"a failure known before the converter starts",
       {"-overwrite", "-gs", "pdf/*.pdf", "pdf/*.pdf"}, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    const PreviewAndRun both(c.args);
    const Sandbox& dry = both.dry;
    const RunResult& shown = both.shown;
    EXPECT_TRUE(dry.calls().empty()) << c.why;
    EXPECT_FALSE(pathExists(dry.at("out/sub"))) << c.why;
    EXPECT_FALSE(pathExists(dry.at("new"))) << c.why;
    EXPECT_EQ(readFile(dry.at("out/b.png")), "made before") << c.why;
    EXPECT_TRUE(pathExists(dry.at("pdf/p.pdf"))) << c.why;
    EXPECT_EQ(shown.exitStatus, c.status) << c.why;
    const RunResult& done = both.done;
    EXPECT_EQ(shown.output, asPreview(done.output)) << c.why;
    EXPECT_EQ(shown.exitStatus, done.exitStatus) << c.why;
  }
}

TEST(DryRun, KnowsTheFailuresOfAnOutputDirectoryThatCannotBeMade) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
  } cases[] = {
      {"a batch", {"-gs", "in/*.ps", "nop/o/*.png"}},
      {"a tree", {"-s", "-gs", "in/*.ps", "nop/o/*.png"}},
      {"one file", {"-gs", "in/a.ps", "nop/o/a.png"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const PreviewAndRun both(c.args);
    const RunResult& shown = both.shown;
    const RunResult& done = both.done;
    // The same lines but for the converters' own: each conversion that
    // would fail says why instead.
    std::string expected = done.output;
    const std::string failed = " has failed";
    for (std::string::size_type at = 0; (at = expected.find(failed, at)) != std::string::npos;) {
      const std::string::size_type end = expected.find('\n', at);
      expected.replace(at, end - at, " would fail: its output directory cannot be made!");
    }
    EXPECT_EQ(shown.output, expected);
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_EQ(done.exitStatus, 1);
    EXPECT_TRUE(both.dry.calls().empty());
  }
}

TEST(DryRun, ADeclaredCountTheFileCannotHoldIsNoCount) {
  // A few dozen bytes declaring two thousand million pages or more: the
  // batch, -n as well as a run, takes the file for one without a count
  // and converts it unpadded.
  // clang-format off
  struct Case {
    const char* why;
    const char* type;
    const char* content;
  } cases[] = {
      {"PDF", "pdf", "%PDF-1.4\n1 0 obj << /Type /Pages /Count 9999999999 >> endobj\n"},
      {"PostScript", "ps", "%!PS-Adobe-3.0\n%%Pages: 2147483647\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    sandbox.setEnv("FAKECONV_PAGES", "1");
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at(std::string("in/big.") + c.type), c.content);
    const std::vector<std::string> args = {"-gs", nativePath(std::string("in/*.") + c.type),
                                           nativePath("out/*.png")};
    std::vector<std::string> preview = args;
    preview.insert(preview.begin(), "-n");
    const RunResult shown = sandbox.run(preview);
    EXPECT_EQ(shown.exitStatus, 0) << shown.output;
    EXPECT_NE(shown.output.find("-sOutputFile=" + nativePath("out/big%d.png")), std::string::npos)
        << shown.output;
    const RunResult done = sandbox.run(args);
    EXPECT_EQ(done.exitStatus, 0) << done.output;
    EXPECT_TRUE(pathExists(sandbox.at("out/big1.png"))) << done.output;
  }
}

// After a 36-page input became a 2-page one, its pages doc01.png to
// doc36.png are there but its new names doc1.png and doc2.png are not:
// -n says what changed, on its line and in the report, with and without
// -update.
TEST(DryRun, SaysWhyAnOutputThatIsThereNoLongerServes) {
  for (const char* update : {"", "-update"}) {
    SCOPED_TRACE(update);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at("in/doc.ps"), "%!PS-Adobe-3.0\n%%Pages: 36\n");
    std::vector<std::string> args = {"-gs", nativePath("in/*.ps"), nativePath("out/*.png")};
    ASSERT_EQ(sandbox.run(args).exitStatus, 0);
    ASSERT_TRUE(pathExists(sandbox.at("out/doc36.png")));
    writeFile(sandbox.at("in/doc.ps"), "%!PS-Adobe-3.0\n%%Pages: 2\n");
    if (*update != '\0') args.insert(args.begin(), update);
    args.insert(args.begin(), {"-n", "-report=r.json"});
    const RunResult shown = sandbox.run(args);
    EXPECT_EQ(shown.exitStatus, 0) << shown.output;
    const std::string reason = "its page count changed: 36 -> 2";
    EXPECT_NE(shown.output.find("File " + nativePath("in/doc.ps") +
                                " would be converted: " + reason + ".\n"),
              std::string::npos)
        << shown.output;
    EXPECT_NE(readFile(sandbox.at("r.json")).find("\"reason\":\"" + reason + "\""),
              std::string::npos);
  }
}
