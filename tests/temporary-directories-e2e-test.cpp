// SPDX-License-Identifier: Apache-2.0
// The directories for temporary files: where TMPDIR cannot hold the link
// that gives Ghostscript a plain name, the next one that can is used
// without a word; the links a run stopped hard left there are removed by
// the next run, and nothing else is. A conversion's own temporary
// directory is used as it was made, whatever is done at its name while
// the converter runs.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json-text.h"
#include "engines/converter-names.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

const std::string kOnePage = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n";

// The argument that names Ghostscript's output, as the converter got it.
std::string outputArgument(const Sandbox& sandbox) {
  for (const FakeCall& call : sandbox.calls()) {
    for (const std::string& arg : call.args) {
      if (arg.compare(0, 13, "-sOutputFile=") == 0) return arg;
    }
  }
  return std::string();
}

}  // namespace

// An output directory whose name is not UTF-8 reaches Ghostscript through
// a link in a directory for temporary files.
TEST(TemporaryDirectories, AnUnusableTmpdirGivesWayToTheNextDirectory) {
  // clang-format off
  struct Case {
    const char* why;
    const char* tmpdir;  // below the sandbox's root
    bool made;           // made as a directory; else as a file, or not at all
    bool file;
  } cases[] = {
      {"a TMPDIR that does not exist", "missing", false, false},
      {"a TMPDIR that is a file", "a-file", false, true},
      // Ghostscript would mangle the link's own path.
      {"a TMPDIR whose name is not UTF-8", "caf\xe9", true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    const std::string tmpdir = sandbox.root() + "/" + c.tmpdir;
    if (c.made) makeDirectories(tmpdir);
    if (c.file) writeFile(tmpdir, "a file");
    sandbox.setEnv("TMPDIR", tmpdir);
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at("in/a.ps"), kOnePage);
    const RunResult result = sandbox.run({"-gs", "in/a.ps", "d\xe9/a.png"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output.find("plain name"), std::string::npos) << result.output;
    EXPECT_TRUE(pathExists(sandbox.at("d\xe9/a.png"))) << result.output;
    const std::string output = outputArgument(sandbox);
    EXPECT_TRUE(isUtf8(output)) << output;
    EXPECT_EQ(output.find(sandbox.root()), std::string::npos) << output;
    if (c.made) {
      EXPECT_TRUE(fs::is_empty(tmpdir));
    }
  }
}

TEST(TemporaryDirectories, LinksThatAStoppedRunLeftAreRemovedAndNothingElse) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  const std::string tmpdir = sandbox.root() + "/tmp";
  makeDirectories(tmpdir);
  sandbox.setEnv("TMPDIR", tmpdir);
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/a.ps"), kOnePage);
  // A process of this number runs nowhere.
  const std::string gone = ".brovanta-partial-999999999-";
  const std::string running = ".brovanta-partial-" + std::to_string(::getpid()) + "-";
  // What a stopped run left: a link to a temporary directory of its name,
  // which is not followed.
  const std::string target = sandbox.root() + "/elsewhere/" + gone + "0";
  makeDirectories(target);
  writeFile(target + "/page.png", "kept");
  fs::create_directory_symlink(target, tmpdir + "/" + gone + "0");
  // Named alike, but none of them such a link.
  writeFile(tmpdir + "/" + gone + "1", "a user's file");
  fs::create_symlink(sandbox.at("in/a.ps"), tmpdir + "/" + gone + "2");
  makeDirectories(tmpdir + "/" + gone + "3");
  writeFile(tmpdir + "/" + gone + "3/page.png", "a user's directory");
  const std::string runningTarget = sandbox.root() + "/elsewhere/" + running + "4";
  makeDirectories(runningTarget);
  fs::create_directory_symlink(runningTarget, tmpdir + "/" + running + "4");
  const std::vector<std::string> keptNames = {gone + "1", gone + "2", gone + "3", running + "4"};

  // -n changes nothing.
  RunResult result = sandbox.run({"-n", "-gs", "in/a.ps", "out/a.png"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_TRUE(fs::is_symlink(tmpdir + "/" + gone + "0"));

  result = sandbox.run({"-gs", "in/a.ps", "out/a.png"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_FALSE(fs::is_symlink(tmpdir + "/" + gone + "0"));
  EXPECT_EQ(readFile(target + "/page.png"), "kept");
  for (const std::string& name : keptNames) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(tmpdir + "/" + name))) << name;
  }
  EXPECT_EQ(readFile(tmpdir + "/" + gone + "1"), "a user's file");
  EXPECT_TRUE(fs::is_symlink(tmpdir + "/" + gone + "2"));
  EXPECT_EQ(readFile(tmpdir + "/" + gone + "3/page.png"), "a user's directory");
  EXPECT_EQ(readFile(sandbox.at("in/a.ps")), kOnePage);
}

// While the converter runs, someone who may write the output directory
// tampers with the conversion's temporary directory: only what the
// converter wrote into the directory the program made is published, and
// nothing outside the output directory is moved or removed.
TEST(TemporaryDirectories, OnlyTheDirectoryAsMadeIsPublished) {
  const std::string kTwoPages = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n";
  // clang-format off
  struct Case {
    const char* why;
    std::string tampering;  // a shell command, run as the converter starts
    bool finishes;
  } cases[] = {
      {"the directory swapped for a link to another one",
       "for d in out/.brovanta-partial-*; do mv \"$d\" moved && ln -s ../secret \"$d\"; done",
       false},
      {"a file planted in it under a name no output has",
       "for d in out/.brovanta-partial-*; do cp secret/diary.txt \"$d/\"; done", true},
      {"a link planted in it under the name of the page after the last",
       "for d in out/.brovanta-partial-*; do ln -s ../../secret/diary.txt \"$d/a3.png\"; done",
       true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    makeDirectories(sandbox.at("secret"));
    writeFile(sandbox.at("secret/diary.txt"), "private");
    writeFile(sandbox.at("in/a.ps"), kTwoPages);
    ASSERT_EQ(sandbox.run({"-gs", "in/*.ps", "out/*.png"}).exitStatus, 0);
    writeFile(sandbox.at("out/a1.png"), "old page 1");
    writeFile(sandbox.at("out/a2.png"), "old page 2");

    sandbox.setEnv("FAKECONV_RUN", "PATH=/usr/bin:/bin; " + c.tampering);
    const RunResult result = sandbox.run({"-gs", "-overwrite", "in/*.ps", "out/*.png"});
    EXPECT_EQ(result.exitStatus, c.finishes ? 0 : 1) << result.output;
    EXPECT_EQ(readFile(sandbox.at("secret/diary.txt")), "private");
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox.at("out/diary.txt")))) << result.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox.at("out/a3.png")))) << result.output;
    if (c.finishes) {
      EXPECT_NE(readFile(sandbox.at("out/a1.png")), "old page 1");
      EXPECT_NE(readFile(sandbox.at("out/a2.png")), "old page 2");
      continue;
    }
    EXPECT_NE(result.output.find("<<<in/a.ps => out/a.png has failed: no output was written!"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(readFile(sandbox.at("out/a1.png")), "old page 1");
    EXPECT_EQ(readFile(sandbox.at("out/a2.png")), "old page 2");
    // What is at the directory's name now is not the program's: it stays.
    EXPECT_NE(result.output.find("is not the temporary directory this run made, and is left!"),
              std::string::npos)
        << result.output;
  }
}

#endif  // _WIN32
