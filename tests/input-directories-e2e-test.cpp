// SPDX-License-Identifier: Apache-2.0
// What an input directory says of its files: one that is not there (a
// mistyped name, or a subdirectory gone during the run) says nothing, so
// -removegone leaves the outputs recorded for it; an empty one says that
// every input is gone. Every subdirectory is walked, whatever its name,
// but a temporary directory of the program's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"
#include "jobs/temporary-directory.h"
#include "support/batch-lines.h"
#include "support/real-converters.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

// The names of the files in directory, the record left out.
std::set<std::string> written(const std::string& directory) {
  std::set<std::string> names = entries(directory);
  names.erase(kRecordName);
  return names;
}

}  // namespace

TEST(InputDirectories, RemoveGoneLeavesWhatAnInputDirectoryThatIsNotThereRecorded) {
  const std::string left = "Warning: Directory " + nativePath("in/") +
                           " does not exist; the outputs recorded in directory " +
                           nativePath("out/") + " for its files are left!\n";
  const std::string removed = "Removed 2 file(s) of " + nativePath("in/a.ps") +
                              ", which no longer exists: " + nativePath("out/a1.png") + " ... " +
                              nativePath("out/a2.png") + "\n";
  const std::set<std::string> both = {"a1.png", "a2.png"};
  enum class Then { Mistyped, DirectoryRemoved, Emptied };
  struct Case {
    const char* what;
    Then then;
    std::vector<std::string> options;
    std::set<std::string> kept;
    std::string line;  // printed; empty: no line of either kind
  };
  const Case cases[] = {
      {"a mistyped directory", Then::Mistyped, {"-removegone"}, both, ""},
      {"a directory removed", Then::DirectoryRemoved, {"-removegone"}, both, left},
      {"a directory removed, with -n", Then::DirectoryRemoved, {"-n", "-removegone"}, both, left},
      // Nothing would be removed: no line.
      {"a directory removed, without -removegone", Then::DirectoryRemoved, {}, both, ""},
      // Every input of the pattern is gone from it.
      {"an emptied directory", Then::Emptied, {"-removegone"}, {}, removed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at("in/a.ps"), "%!PS-Adobe-3.0\n%%Pages: 2\n");
    ASSERT_EQ(sandbox.run({"-gs", nativePath("in/*.ps"), nativePath("out/*.png")}).exitStatus, 0);
    if (c.then == Then::DirectoryRemoved) fs::remove_all(sandbox.at("in"));
    if (c.then == Then::Emptied) fs::remove(sandbox.at("in/a.ps"));
    std::vector<std::string> args = c.options;
    args.push_back("-gs");
    args.push_back(nativePath(c.then == Then::Mistyped ? "inn/*.ps" : "in/*.ps"));
    args.push_back(nativePath("out/*.png"));
    const RunResult result = sandbox.run(args);
    // An input directory that is not there fails the run, as ever.
    EXPECT_EQ(result.exitStatus, c.then == Then::Emptied ? 0 : 1) << result.output;
    EXPECT_NE(result.output.find(kNoFile), std::string::npos) << result.output;
    for (const std::string& line : {left, removed}) {
      EXPECT_EQ(result.output.find(line) != std::string::npos, line == c.line)
          << line << result.output;
    }
    EXPECT_EQ(written(sandbox.at("out")), c.kept) << result.output;
  }
}

#ifndef _WIN32
TEST(InputDirectories, RemoveGoneLeavesWhatASubdirectoryGoneDuringTheRunRecorded) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in/sub1"));
  makeDirectories(sandbox.at("in/sub2"));
  writeFile(sandbox.at("in/sub1/a.ps"), kOnePage);
  writeFile(sandbox.at("in/sub2/b.ps"), kOnePage);
  const std::vector<std::string> args = {"-gs", "-s", "-removegone", "in/*.ps", "out/*.png"};
  ASSERT_EQ(sandbox.run(args).exitStatus, 0);
  // Converting sub1/a.ps again, Ghostscript takes sub2 away: the
  // subdirectories were listed before, and with one place the converter
  // has ended before the walk goes on.
  fs::remove(sandbox.at("out/sub1/a.png"));
  fs::create_directories(sandbox.bin() + "/real");
  fs::copy_file(sandbox.bin() + "/gs", sandbox.bin() + "/real/gs");
  writeProgramFile(sandbox.bin() + "/gs", "#!/bin/sh\ncase \"$*\" in *a.ps*) /bin/rm -rf '" +
                                              sandbox.at("in/sub2") + "';; esac\nexec '" +
                                              sandbox.bin() + "/real/gs' \"$@\"\n");
  const RunResult result = sandbox.run(args);
  EXPECT_FALSE(pathExists(sandbox.at("in/sub2"))) << result.output;
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_NE(result.output.find("Warning: Directory in/sub2/ does not exist; the outputs recorded "
                               "in directory out/sub2/ for its files are left!\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(written(sandbox.at("out/sub2")), std::set<std::string>{"b.png"}) << result.output;
  EXPECT_EQ(written(sandbox.at("out/sub1")), std::set<std::string>{"a.png"}) << result.output;
}
#endif  // _WIN32

TEST(InputDirectories, HiddenSubdirectoriesAreWalkedButTheProgramsOwnTemporaryOnes) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  // Named like a temporary directory, but the user's: no marker.
  const std::string lookalike = OutputSet::temporaryDirectoryName(1, 1);
  // One that another run of the program made, with its marker.
  const std::string own = OutputSet::temporaryDirectoryName(hostProcessId(), 7);
  for (const std::string& directory : {lookalike, std::string(".hidden")}) {
    makeDirectories(sandbox.at("in/" + directory));
    writeFile(sandbox.at("in/" + directory + "/a.ps"), kOnePage);
  }
  makeDirectories(sandbox.at("in"));
  ASSERT_TRUE(makeTemporaryDirectory(sandbox.at("in/" + own) + kDirSeparator));
  writeFile(sandbox.at("in/" + own + "/b.ps"), kOnePage);

  const RunResult result =
      sandbox.run({"-gs", "-s", nativePath("in/*.ps"), nativePath("out/*.png")});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  for (const std::string& directory : {lookalike, std::string(".hidden")}) {
    EXPECT_EQ(written(sandbox.at("out/" + directory)), std::set<std::string>{"a.png"})
        << result.output;
  }
  EXPECT_NE(result.output.find("Warning: Subdirectory " + nativePath("in/" + own + "/") +
                               " is passed over: it is a temporary directory of another run of "
                               "this program!\n"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(pathExists(sandbox.at("out/" + own))) << result.output;
  EXPECT_EQ(sandbox.calls().size(), 2u) << result.output;
}
