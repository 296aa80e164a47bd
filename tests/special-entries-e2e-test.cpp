// SPDX-License-Identifier: Apache-2.0
// Batches over entries that are not plain files and directories they can
// read: a FIFO, a device reached through a link, and a directory that
// exists but cannot be read. Each is reported with one line and counted as
// a failure of its scope; none blocks the run, and none is taken for an
// empty directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "support/test-support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char kOnePage[] = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n";

bool hasLine(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// Gives every entry below root to the user and group nobody (65534).
void giveToNobody(const std::string& root) {
  ASSERT_EQ(::lchown(root.c_str(), 65534, 65534), 0) << root;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
  }
}

}  // namespace

TEST(SpecialEntries, AListedEntryThatIsNoRegularFileIsPassedOverAndCounted) {
  // With skipping on, the skip test would count the pages of a.ps: the
  // FIFO would block in its opening, and /dev/zero would never end.
  for (const char* mode : {"-skip", "-overwrite"}) {
    SCOPED_TRACE(mode);
    Sandbox sandbox;
    sandbox.addConverter(kGhostscriptFileName);
    makeDirectories(sandbox.at("in"));
    ASSERT_EQ(::mkfifo(sandbox.at("in/a.ps").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", sandbox.at("in/z.ps"));
    writeFile(sandbox.at("in/m.ps"), kOnePage);
    RunResult result = sandbox.run({mode, "-gs", "in/*.ps", "out/*.png"});
    EXPECT_TRUE(hasLine(result.output,
                        "Error: in/a.ps is neither a regular file nor a directory and is passed "
                        "over!"))
        << result.output;
    EXPECT_TRUE(hasLine(result.output,
                        "Error: in/z.ps is neither a regular file nor a directory and is passed "
                        "over!"))
        << result.output;
    EXPECT_TRUE(hasLine(result.output, "<<<in/m.ps => out/m.png has been finished."))
        << result.output;
    EXPECT_TRUE(hasLine(result.output,
                        "All .ps files in current directory have been processed, but 2 "
                        "conversion(s) failed!"))
        << result.output;
    EXPECT_EQ(sandbox.calls().size(), 1u);
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(SpecialEntries, ADirectoryThatCannotBeReadIsAFailureOfItsScope) {
  // Root reads every directory; the run is made as nobody.
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) {
      GTEST_SKIP() << "running as root without /usr/bin/setpriv (util-linux) to run as nobody: "
                      "every directory is readable";
    }
    launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  Sandbox sandbox;
  sandbox.addConverter(kGhostscriptFileName);
  for (const char* file : {"in/a.ps", "in/locked/b.ps", "in/open/c.ps", "locked/d.ps"}) {
    makeDirectories(fs::path(sandbox.at(file)).parent_path().string());
    writeFile(sandbox.at(file), kOnePage);
  }
  if (!launcher.empty()) giveToNobody(sandbox.root());
  for (const char* locked : {"in/locked", "locked"}) {
    ASSERT_EQ(::chmod(sandbox.at(locked).c_str(), 0), 0);
  }
  auto run = [&](const std::vector<std::string>& args) {
    return launcher.empty() ? sandbox.run(args) : sandbox.runThrough(launcher, args);
  };

  RunResult result = run({"-s", "-gs", "in/*.ps", "out/*.png"});
  const std::string expectedStart =
      ">>>>>>Processing .ps files in subdirectory in/locked/...\n"
      ">>>>>>Processing .ps files in directory in/locked/...\n"
      "Error: Cannot read directory in/locked/: Permission denied!\n"
      "All .ps files in directory in/locked/ have been processed, but 1 conversion(s) failed!\n"
      "<<<<<<All .ps files in subdirectory in/locked/ have been processed, but 1 conversion(s) "
      "failed!\n"
      ">>>>>>Processing .ps files in subdirectory in/open/...\n";
  EXPECT_NE(result.output.find(expectedStart), std::string::npos) << result.output;
  EXPECT_TRUE(hasLine(result.output, "<<<in/open/c.ps => out/open/c.png has been finished."))
      << result.output;
  EXPECT_TRUE(hasLine(result.output,
                      "All .ps files in all subdirectories have been processed, but 1 "
                      "conversion(s) failed!"))
      << result.output;
  EXPECT_EQ(result.output.find("No any .ps file is found!"), std::string::npos);
  EXPECT_EQ(result.exitStatus, 1);

  // The top-level directory: its closing line counts it. A directory that
  // does not exist keeps its lines.
  result = run({"-s", "-gs", "locked/*.ps", "out2/*.png"});
  EXPECT_EQ(result.output,
            ">>>>>>Processing .ps files in current directory...\n"
            "Error: Cannot read directory locked/: Permission denied!\n"
            "All .ps files in current directory have been processed, but 1 conversion(s) "
            "failed!\n");
  EXPECT_EQ(result.exitStatus, 1);
  result = run({"-s", "-gs", "missing/*.ps", "out3/*.png"});
  EXPECT_EQ(result.output,
            ">>>>>>Processing .ps files in current directory...\n"
            "No any .ps file is found!\n"
            "Failed to find subdirectories in missing/!\n");
  for (const char* locked : {"in/locked", "locked"}) ::chmod(sandbox.at(locked).c_str(), 0755);
}

#endif  // _WIN32

#ifndef _WIN32
TEST(StopRequests, EndTheRunningConverterAndTheRun) {
  // A shell starts the program, waits until the converter runs, and sends
  // the program alone the request; once the program is gone, it tells
  // whether the converter still runs.
  const char kScript[] =
      "\"$@\" & program=$!\n"
      "i=0\n"
      "while [ ! -s \"$FAKECONV_LOG.pid\" ] && [ $i -lt 200 ]; do /bin/sleep 0.05; i=$((i+1)); "
      "done\n"
      "kill -$SIGNAL $program\n"
      "wait $program\n"
      "echo \"program ended with $?\"\n"
      "converter=$(/bin/cat \"$FAKECONV_LOG.pid\")\n"
      "i=0\n"
      "while kill -0 $converter 2>/dev/null && [ $i -lt 200 ]; do /bin/sleep 0.05; i=$((i+1)); "
      "done\n"
      "if kill -0 $converter 2>/dev/null; then echo \"converter still runs\"; "
      "kill -KILL $converter; else echo \"converter ended\"; fi\n";
  // SIGINT is not among them: a shell starts a program in the background
  // with SIGINT ignored, and the program leaves an ignored request ignored.
  for (const char* signal : {"TERM", "HUP"}) {
    SCOPED_TRACE(signal);
    Sandbox sandbox;
    sandbox.addConverter(kGhostscriptFileName);
    sandbox.setEnv("FAKECONV_SLEEP", "30");
    sandbox.setEnv("SIGNAL", signal);
    writeFile(sandbox.at("a.ps"), kOnePage);
    writeFile(sandbox.at("b.ps"), kOnePage);
    RunResult result =
        sandbox.runThrough({"/bin/sh", "-c", kScript, "sh"}, {"-gs", "*.ps", "out/*.png"});
    EXPECT_TRUE(hasLine(result.output,
                        "<<<a.ps => out/a.png has been interrupted, and the run "
                        "ends!"))
        << result.output;
    EXPECT_TRUE(hasLine(result.output, "program ended with 1")) << result.output;
    EXPECT_TRUE(hasLine(result.output, "converter ended")) << result.output;
    EXPECT_EQ(sandbox.calls().size(), 1u) << "b.ps is not converted";
  }
}
#endif  // _WIN32
