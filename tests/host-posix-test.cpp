// SPDX-License-Identifier: Apache-2.0
// The POSIX host: listing order and matching, directory creation outcomes,
// search-path lookup, and the built-in command interpreter.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/run-to-end.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/environment.h"
#include "host/files.h"
#include "host/processes.h"
#include "support/test-support.h"

namespace {

// Runs text through the command interpreter to its end; its exit status.
int runCommand(const std::string& text) {
  ProcessRequest request;
  request.commandText = text;
  return runToEnd(request).exitCode;
}

}  // namespace

namespace {

std::vector<std::string> listNames(const std::string& pattern, std::vector<bool>* isDir = nullptr) {
  std::vector<std::string> names;
  FileEntry entry;
  DirSearchHolder search(hostFindFirst(pattern, &entry));
  if (!search) return names;
  do {
    names.push_back(entry.name);
    if (isDir != nullptr) isDir->push_back(entry.kind == EntryKind::Directory);
  } while (hostFindNext(search.get(), &entry));
  return names;
}

}  // namespace

TEST(HostPosixSearch, ListsMatchesInByteOrderWithExactCase) {
  TempDir temp;
  const std::string d = temp.path() + "/";
  for (const char* name : {"b.ps", "a.ps", "A.PS", "c.psx", "noext", "\xc3\xa9.ps", "x.ps.ps"}) {
    writeFile(d + name, "");
  }
  makeDirectories(d + "dir.ps");
  ASSERT_EQ(::symlink("dir.ps", (d + "link.ps").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (d + "dangling.ps").c_str()), 0);

  std::vector<bool> isDir;
  EXPECT_EQ(listNames(d + "*.ps", &isDir),
            (std::vector<std::string>{"a.ps", "b.ps", "dangling.ps", "dir.ps", "link.ps", "x.ps.ps",
                                      "\xc3\xa9.ps"}));
  // The kind follows links.
  EXPECT_EQ(isDir, (std::vector<bool>{false, false, false, true, true, false, false}));

  EXPECT_EQ(listNames(d + "?.ps"), (std::vector<std::string>{"a.ps", "b.ps"}));
  EXPECT_EQ(listNames(d + "*.PS"), (std::vector<std::string>{"A.PS"}));
  // Every entry, names without a dot and "." and ".." included.
  std::vector<std::string> all = listNames(d + "*.*");
  EXPECT_EQ(all.size(), 12u);
  EXPECT_EQ(all[0], ".");
  EXPECT_EQ(all[1], "..");
  EXPECT_TRUE(listNames(d + "*.gif").empty());
  EXPECT_TRUE(listNames(d + "nowhere/*.*").empty());
}

TEST(HostPosixSearch, ExactNamesAreNotPatterns) {
  TempDir temp;
  const std::string d = temp.path() + "/";
  writeFile(d + "a*b.png", "");
  writeFile(d + "axxb.png", "");
  FileEntry entry;
  EXPECT_TRUE(hostFindExact(d + "a*b.png", &entry));
  EXPECT_EQ(entry.name, "a*b.png");
  EXPECT_FALSE(hostFindExact(d + "a?b.png", &entry));
  makeDirectories(d + "out.png");
  ASSERT_TRUE(hostFindExact(d + "out.png", &entry));
  EXPECT_EQ(entry.kind, EntryKind::Directory);
}

TEST(HostPosixDirectories, MapsErrorsToTheFourOutcomes) {
  TempDir temp;
  const std::string d = temp.path() + "/";
  writeFile(d + "file", "");
  makeDirectories(d + "locked");
  ::chmod((d + "locked").c_str(), 0500);
  // clang-format off
  struct Case {
    std::string path;
    MakeDirectoryResult result;
  } cases[] = {
      {d + "new/", MakeDirectoryResult::Created},
      {d + "new", MakeDirectoryResult::AlreadyExists},
      {d + "file", MakeDirectoryResult::AlreadyExists},
      {d + "missing/child/", MakeDirectoryResult::PathNotFound},
      {d + "file/child", MakeDirectoryResult::PathNotFound},  // ENOTDIR
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(hostMakeDirectory(c.path), c.result) << c.path;
  // Root may write anywhere; the refusal shows only for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(hostMakeDirectory(d + "locked/child"), MakeDirectoryResult::OtherFailure);
  }
  ::chmod((d + "locked").c_str(), 0700);
}

TEST(HostPosixSearchPath, PathElementsInOrderButNeverTheCurrentDirectoryAlone) {
  TempDir temp;
  const std::string d = temp.path() + "/";
  makeDirectories(d + "one");
  makeDirectories(d + "two");
  makeDirectories(d + "cwd");
  writeProgramFile(d + "two/tool", "");
  makeDirectories(d + "one/dirtool");  // a directory cannot be started
  writeProgramFile(d + "two/dirtool", "");
  writeProgramFile(d + "cwd/tool", "");

  ScopedEnv path("PATH", "::\"" + d + "one\":" + d + "two/:" + d + "none");
  EXPECT_EQ(hostSearchPath("tool"), d + "two/tool");
  EXPECT_EQ(hostSearchPath("dirtool"), d + "two/dirtool");
  EXPECT_EQ(hostSearchPath("absent"), "");
  {
    ScopedEnv unset("PATH", nullptr);
    EXPECT_EQ(hostSearchPath("tool"), "");
  }

  // A program in the current directory is found only when named with a
  // separator, as the built-in interpreter would then run it.
  std::vector<char> old(4096);
  ASSERT_NE(::getcwd(old.data(), old.size()), nullptr);
  ASSERT_EQ(::chdir((d + "cwd").c_str()), 0);
  std::string bare = hostSearchPath("tool");
  std::string relative = hostSearchPath("./tool");
  std::string missing = hostSearchPath("./absent");
  ASSERT_EQ(::chdir(old.data()), 0);
  EXPECT_EQ(bare, d + "two/tool");
  EXPECT_EQ(relative.substr(relative.size() - 10), "cwd/./tool");
  EXPECT_EQ(relative[0], '/');
  EXPECT_EQ(missing, "");
  ScopedEnv unset("PATH", nullptr);
  EXPECT_EQ(hostSearchPath(d + "cwd/tool"), d + "cwd/tool");
}

TEST(HostPosixSearchPath, FindsOnlyWhatCanBeStarted) {
  // What the lookup finds is what a bare name starts: a directory or a
  // file without execute permission is passed over, along PATH and where
  // the name holds a separator alike.
  TempDir temp;
  const std::string d = temp.path() + "/";
  makeDirectories(d + "one/dir");
  writeFile(d + "one/plain", "not executable");
  makeDirectories(d + "two");
  writeProgramFile(d + "two/plain", "");
  ScopedEnv path("PATH", d + "one:" + d + "two");
  EXPECT_EQ(hostSearchPath("plain"), d + "two/plain");
  EXPECT_EQ(hostSearchPath("dir"), "");
  EXPECT_EQ(hostSearchPath(d + "one/dir"), "");
  EXPECT_EQ(hostSearchPath(d + "one/plain"), "");
}

TEST(HostPosixRun, BuiltInInterpreterRunsProgramsWithoutAShell) {
  TempDir temp;
  const std::string d = temp.path() + "/";
  makeDirectories(d + "bin");
  ASSERT_EQ(::symlink(fakeConverterPath().c_str(), (d + "bin/convert").c_str()), 0);
  writeFile(d + "bin/script", "#!/bin/sh\nexit 3\n");
  ::chmod((d + "bin/script").c_str(), 0755);
  writeFile(d + "bin/crash", "#!/bin/sh\nkill -9 $$\n");
  ::chmod((d + "bin/crash").c_str(), 0755);
  writeFile(d + "bin/plain", "not executable");

  ScopedEnv path("PATH", d + "bin:/usr/bin:/bin");
  ScopedEnv log("FAKECONV_LOG", d + "log");
  ::unsetenv("COMSPEC");
  // clang-format off
  struct Case {
    std::string command;
    int status;
  } cases[] = {
      // Shell syntax stays inside the arguments.
      {"\"convert \"" + d + "a;touch " + d + "pwned.ps\" \"" + d + "$(id).png\"\"", 0},
      {"\"script\"", 3},
      {"crash", 128 + 9},
      {"\"nosuchprogram x\"", 127},
      {"plain", 127},
  };
  // clang-format on
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(runCommand(c.command), c.status) << c.command;
    testing::internal::GetCapturedStdout();
  }
  EXPECT_FALSE(pathExists(d + "pwned.ps"));
  EXPECT_TRUE(pathExists(d + "$(id).png"));
  EXPECT_EQ(readFile(d + "log"),
            "convert\t" + d + "a;touch " + d + "pwned.ps\t" + d + "$(id).png\n");
}

TEST(HostPosixRun, ComspecReceivesSlashCAndTheTextUnchanged) {
  TempDir temp;
  const std::string d = temp.path() + "/";
  makeDirectories(d + "bin");
  ASSERT_EQ(::symlink(fakeConverterPath().c_str(), (d + "bin/shell").c_str()), 0);
  ScopedEnv log("FAKECONV_LOG", d + "log");
  ScopedEnv noWrite("FAKECONV_NOWRITE", "1");
  {
    ScopedEnv comspec("COMSPEC", d + "bin/shell");
    EXPECT_EQ(runCommand("\"gs -q \"a b.ps\"\""), 0);
  }
  EXPECT_EQ(readFile(d + "log"), "shell\t/c\t\"gs -q \"a b.ps\"\"\n");
  {
    // A COMSPEC that names no program falls back to the built-in interpreter.
    ScopedEnv comspec("COMSPEC", d + "bin/missing");
    ScopedEnv path("PATH", d + "bin");
    EXPECT_EQ(runCommand("\"shell x\""), 0);
  }
  EXPECT_EQ(readFile(d + "log"), "shell\t/c\t\"gs -q \"a b.ps\"\"\nshell\tx\n");
}

TEST(HostPosixFiles, RenameReplacesTheTarget) {
  TempDir temp;
  const std::string d = temp.path() + "/";
  writeFile(d + "a.gz", "new");
  writeFile(d + "a.gz.eps", "old");
  EXPECT_TRUE(hostRenameFile(d + "a.gz", d + "a.gz.eps"));
  EXPECT_EQ(readFile(d + "a.gz.eps"), "new");
  EXPECT_FALSE(hostRenameFile(d + "missing", d + "x"));
}

// Missing only where the system says no such entry exists.
TEST(HostPosixFiles, MissingNames) {
  TempDir temp;
  const std::string d = temp.path() + "/";
  writeFile(d + "a.jpg", "x");
  makeDirectories(d + "dir");
  ASSERT_EQ(::symlink("nowhere.jpg", (d + "dangling.jpg").c_str()), 0);
  const struct {
    std::string path;
    bool missing;
  } cases[] = {
      {d + "a.jpg", false},
      {d + "dir", false},
      {d + "dangling.jpg", false},
      {d + "A.JPG", true},  // names are exact
      {d + "b.jpg", true},
      {d + "nowhere/a.jpg", true},
      {d + "a.jpg/b.jpg", true},            // a file on the way
      {d + std::string(5000, 'x'), false},  // too long to tell
  };
  for (const auto& c : cases) EXPECT_EQ(hostIsMissing(c.path), c.missing) << c.path;
}
#endif  // _WIN32

// The status line waits for a pipe's reader: a pipe holding unread bytes
// is not drained, from either end; an emptied pipe and a file are.
TEST(HostPosixConsole, APipeIsDrainedOnceItsReaderHasReadItAll) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* reader = ::fdopen(ends[0], "r");
  std::FILE* writer = ::fdopen(ends[1], "w");
  ASSERT_TRUE(reader != nullptr && writer != nullptr);
  EXPECT_TRUE(hostPipeDrained(writer));
  ASSERT_EQ(::write(ends[1], "line\n", 5), 5);
  EXPECT_FALSE(hostPipeDrained(writer));
  EXPECT_FALSE(hostPipeDrained(reader));
  char read[5];
  ASSERT_EQ(::read(ends[0], read, sizeof read), 5);
  EXPECT_TRUE(hostPipeDrained(writer));
  std::fclose(reader);
  std::fclose(writer);

  Sandbox sandbox;
  const std::string path = sandbox.at("file.txt");
  writeFile(path, "unread");
  std::FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(hostPipeDrained(file));
  std::fclose(file);
}
