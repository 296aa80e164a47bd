// SPDX-License-Identifier: Apache-2.0
// The Windows host: listings without case, the entry fields, directory
// creation outcomes, environment and search-path lookup, the command
// interpreter and its fall-back, and the rules that Windows alone keeps.
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/ascii-case.h"
#include "core/path-naming.h"
#include "core/run-to-end.h"
#include "host/directories.h"
#include "host/environment.h"
#include "host/files.h"
#include "host/processes.h"
#include "support/run-program-win32.h"
#include "support/test-support.h"

namespace {

// Names of a listing, sorted, so that the host's order does not matter.
std::vector<std::string> listNames(const std::string& pattern, std::vector<bool>* isDir = nullptr) {
  std::vector<std::pair<std::string, bool>> entries;
  FileEntry entry;
  DirSearchHolder search(hostFindFirst(pattern, &entry));
  if (!search) return {};
  do {
    entries.emplace_back(entry.name, entry.kind == EntryKind::Directory);
  } while (hostFindNext(search.get(), &entry));
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.first);
    if (isDir != nullptr) isDir->push_back(e.second);
  }
  return names;
}

// Runs with another current directory for the life of the object.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& path) {
    char old[MAX_PATH + 1];
    DWORD length = ::GetCurrentDirectoryA(sizeof old, old);
    old_.assign(old, length);
    EXPECT_TRUE(::SetCurrentDirectoryA(path.c_str())) << path;
  }
  ~ScopedCurrentDirectory() { ::SetCurrentDirectoryA(old_.c_str()); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string old_;
};

std::string systemDirectory() {
  char path[MAX_PATH + 1];
  UINT length = ::GetSystemDirectoryA(path, sizeof path);
  return std::string(path, length);
}

// Installs the fake converter as dir\name.
void installFake(const std::string& dir, const std::string& name) {
  EXPECT_TRUE(::CopyFileA(fakeConverterPath().c_str(), (dir + "\\" + name).c_str(), FALSE)) << name;
}

// Runs commandText through the interpreter as the program runs a
// converter, and gives what it printed, the line that reports a command
// that could not be run included; *status is its exit status.
std::string runCommand(const std::string& commandText, int* status) {
  testing::internal::CaptureStdout();
  ProcessRequest request;
  request.commandText = commandText;
  const ProcessEnd end = runToEnd(request);
  *status = end.exitCode;
  std::string printed = testing::internal::GetCapturedStdout();
  return end.error.empty() ? printed : printed + "Error: " + end.error + "!\n";
}

}  // namespace

TEST(HostWin32Search, PatternsMatchNamesWithoutCase) {
  TempDir temp;
  const std::string d = temp.path() + "\\";
  for (const char* name : {"a.ps", "B.PS", "c.psx", "noext", "x.ps.ps"}) writeFile(d + name, "");
  makeDirectories(d + "Dir.Ps");

  std::vector<bool> isDir;
  // "*.PS" lists a.ps: letters match without regard to case.
  EXPECT_EQ(listNames(d + "*.PS", &isDir),
            (std::vector<std::string>{"B.PS", "Dir.Ps", "a.ps", "x.ps.ps"}));
  EXPECT_EQ(isDir, (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(listNames(d + "?.pS"), (std::vector<std::string>{"B.PS", "a.ps"}));
  // Every entry, names without a dot and "." and ".." included.
  EXPECT_EQ(listNames(d + "*.*"), (std::vector<std::string>{".", "..", "B.PS", "Dir.Ps", "a.ps",
                                                            "c.psx", "noext", "x.ps.ps"}));
  EXPECT_TRUE(listNames(d + "*.gif").empty());
  EXPECT_TRUE(listNames(d + "nowhere\\*.*").empty());
  // A listing that ends is not reopened by further asking.
  FileEntry entry;
  DirSearchHolder search(hostFindFirst(d + "noext", &entry));
  ASSERT_TRUE(search);
  EXPECT_FALSE(hostFindNext(search.get(), &entry));
  EXPECT_FALSE(hostFindNext(search.get(), &entry));
}

TEST(HostWin32Search, EntriesCarrySizeAndTimes) {
  TempDir temp;
  const std::string path = temp.path() + "\\five.bin";
  writeFile(path, "12345");
  // 2001-09-09 01:46:40 UTC, as a file time (100 ns steps since 1601).
  const unsigned long long stamp = (1000000000ULL + 11644473600ULL) * 10000000ULL;
  FILETIME time = {static_cast<DWORD>(stamp), static_cast<DWORD>(stamp >> 32)};
  HANDLE file =
      ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(::SetFileTime(file, &time, &time, &time));
  ::CloseHandle(file);

  FileEntry entry;
  ASSERT_TRUE(hostFindExact(path, &entry));
  EXPECT_EQ(entry.name, "five.bin");
  EXPECT_EQ(entry.kind, EntryKind::File);
  // Its size and time, as the skip test and -update read them.
  EXPECT_FALSE(hostIsEmptyFile(path));
  FileTime modified;
  ASSERT_TRUE(hostModificationTime(path, &modified));
  EXPECT_EQ(modified.nanoseconds, 1000000000LL * 1000000000LL);
  writeFile(temp.path() + "\\empty.bin", "");
  EXPECT_TRUE(hostIsEmptyFile(temp.path() + "\\empty.bin"));
}

TEST(HostWin32Search, ExactNamesAreNotPatterns) {
  TempDir temp;
  const std::string d = temp.path() + "\\";
  writeFile(d + "axb.png", "");
  makeDirectories(d + "out.png");
  FileEntry entry;
  EXPECT_FALSE(hostFindExact(d + "a?b.png", &entry));
  EXPECT_FALSE(hostFindExact(d + "a*.png", &entry));
  EXPECT_FALSE(hostFindExact(d + "missing.png", &entry));
  ASSERT_TRUE(hostFindExact(d + "AXB.PNG", &entry));
  EXPECT_EQ(entry.name, "axb.png");
  ASSERT_TRUE(hostFindExact(d + "out.png", &entry));
  EXPECT_EQ(entry.kind, EntryKind::Directory);
}

TEST(HostWin32Directories, IdentityIsTheSameForEveryTextOfADirectory) {
  TempDir temp;
  const std::string d = temp.path() + "\\";
  makeDirectories(d + "Sub");
  makeDirectories(d + "other");
  writeFile(d + "file", "");
  FileIdentity sub;
  ASSERT_TRUE(hostDirectoryIdentity(d + "Sub", &sub));
  for (const std::string& text : {d + "Sub\\", d + "SUB", d + "sub\\..\\Sub\\", d + ".\\sub"}) {
    FileIdentity same;
    ASSERT_TRUE(hostDirectoryIdentity(text, &same)) << text;
    EXPECT_TRUE(same == sub) << text;
  }
  FileIdentity other;
  ASSERT_TRUE(hostDirectoryIdentity(d + "other\\", &other));
  EXPECT_FALSE(other == sub);
  FileIdentity none;
  EXPECT_FALSE(hostDirectoryIdentity(d + "file", &none));
  EXPECT_FALSE(hostDirectoryIdentity(d + "missing\\", &none));
  // The empty text is the current directory.
  ScopedCurrentDirectory cwd(d + "sub");
  FileIdentity current;
  ASSERT_TRUE(hostDirectoryIdentity("", &current));
  EXPECT_TRUE(current == sub);
}

TEST(HostWin32Directories, MapsErrorsToTheFourOutcomes) {
  TempDir temp;
  const std::string d = temp.path() + "\\";
  writeFile(d + "file", "");
  // A drive letter that names no drive.
  std::string noDrive;
  DWORD drives = ::GetLogicalDrives();
  for (char letter = 'Z'; letter >= 'D' && noDrive.empty(); --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) noDrive = std::string(1, letter) + ":\\new\\";
  }
  // clang-format off
  struct Case {
    std::string path;
    MakeDirectoryResult result;
  } cases[] = {
      // One level, with or without a closing backslash.
      {d + "new\\", MakeDirectoryResult::Created},
      {d + "plain", MakeDirectoryResult::Created},
      // 183: a directory or a file of that name.
      {d + "NEW", MakeDirectoryResult::AlreadyExists},
      {d + "file\\", MakeDirectoryResult::AlreadyExists},
      // 3: a missing parent, or a file where the parent should be.
      {d + "missing\\child\\", MakeDirectoryResult::PathNotFound},
      {d + "file\\child", MakeDirectoryResult::PathNotFound},
      // 206: a name too long for the host.
      {d + std::string(300, 'n'), MakeDirectoryResult::PathNotFound},
      // 123: a name the host refuses.
      {d + "bad<name", MakeDirectoryResult::OtherFailure},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(hostMakeDirectory(c.path), c.result) << c.path;
  EXPECT_FALSE(pathExists(d + "missing"));
  // 2 or 3, as the host reports a missing drive.
  if (!noDrive.empty()) {
    EXPECT_EQ(hostMakeDirectory(noDrive), MakeDirectoryResult::PathNotFound);
  }
}

TEST(HostWin32Environment, NamesMatchWithoutCase) {
  ScopedEnv set("Brovanta_Test_Name", "Value");
  ScopedEnv empty("BROVANTA_TEST_EMPTY", "");
  std::string value;
  EXPECT_TRUE(hostGetEnv("BROVANTA_TEST_NAME", &value));
  EXPECT_EQ(value, "Value");
  EXPECT_TRUE(hostGetEnv("brovanta_test_name", &value));
  EXPECT_EQ(value, "Value");
  // Set to the empty text is set; not set gives nothing.
  value = "stale";
  EXPECT_TRUE(hostGetEnv("brovanta_test_empty", &value));
  EXPECT_EQ(value, "");
  value = "stale";
  EXPECT_FALSE(hostGetEnv("BROVANTA_TEST_UNSET", &value));
  EXPECT_EQ(value, "");
  // A value longer than a first guess of the buffer.
  const std::string longValue(5000, 'v');
  ScopedEnv big("BROVANTA_TEST_LONG", longValue);
  EXPECT_TRUE(hostGetEnv("BROVANTA_TEST_LONG", &value));
  EXPECT_EQ(value, longValue);
}

TEST(HostWin32SearchPath, CurrentDirectoryFirstThenPathElements) {
  TempDir temp;
  const std::string d = temp.path() + "\\";
  for (const char* dir : {"one", "two", "three", "cwd", "cwd\\sub"}) makeDirectories(d + dir);
  writeFile(d + "two\\tool.exe", "");
  writeFile(d + "three\\late.exe", "");
  writeFile(d + "two\\late.exe", "");
  writeFile(d + "three\\slash.exe", "");
  makeDirectories(d + "one\\dirtool");  // a directory counts as existing
  writeFile(d + "cwd\\tool.exe", "");

  // Split at ";", empty elements skipped, quotes removed, a backslash added
  // unless the element ends in one, "/" or ":".
  const std::string list = ";;\"" + d + "one\";" + d + "two\\;" + d + "none;" + d + "three/";
  ScopedEnv path("PATH", list);
  // clang-format off
  struct Case {
    const char* name;
    std::string hit;
  } cases[] = {
      {"tool.exe", d + "two\\tool.exe"},
      {"TOOL.EXE", d + "two\\TOOL.EXE"},
      {"dirtool", d + "one\\dirtool"},
      // Only the first hit counts.
      {"late.exe", d + "two\\late.exe"},
      {"slash.exe", d + "three/slash.exe"},
      {"absent.exe", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(hostSearchPath(c.name), c.hit) << c.name;
    // The variable's name is matched without regard to case.
    ScopedEnv unset("PATH", nullptr);
    ScopedEnv lower("path", list);
    EXPECT_EQ(hostSearchPath(c.name), c.hit) << c.name;
  }
  {
    ScopedEnv unset("PATH", nullptr);
    EXPECT_EQ(hostSearchPath("tool.exe"), "");
  }

  // The current directory comes first, with its full path.
  ScopedCurrentDirectory cwd(d + "cwd");
  std::string hit = hostSearchPath("tool.exe");
  EXPECT_TRUE(sameDirectoryText(hit, d + "cwd\\tool.exe")) << hit;
  hit = hostSearchPath("sub");
  EXPECT_TRUE(sameDirectoryText(hit, d + "cwd\\sub")) << hit;
}

TEST(HostWin32Run, ComspecReceivesSlashCAndTheText) {
  TempDir temp;
  const std::string d = temp.path();
  installFake(d, "shell.exe");
  ScopedEnv log("FAKECONV_LOG", d + "\\log");
  ScopedEnv noWrite("FAKECONV_NOWRITE", "1");
  ScopedEnv comspec("COMSPEC", d + "\\shell.exe");
  int status = -2;
  EXPECT_EQ(runCommand("convert.exe \"a b.png\" c.png", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(d + "\\log"), "shell\t/c\tconvert.exe\ta b.png\tc.png\n");
}

TEST(HostWin32Run, CmdAloneGetsSlashDAndSlashVOffBeforeSlashC) {
  TempDir temp;
  const std::string d = temp.path();
  installFake(d, "cmd.exe");
  installFake(d, "xcmd.exe");
  ScopedEnv noWrite("FAKECONV_NOWRITE", "1");
  const std::string words = "\t/c\tconvert.exe\ta b.png\tc.png\n";
  // clang-format off
  struct Case {
    const char* why;
    std::string comspec;  // empty: unset
    std::string logged;
  } cases[] = {
      {"COMSPEC names cmd.exe", d + "\\cmd.exe", "cmd\t/d\t/v:off" + words},
      {"... in capitals", d + "\\CMD.EXE", "CMD\t/d\t/v:off" + words},
      {"cmd.exe along PATH", "", "cmd\t/d\t/v:off" + words},
      {"another interpreter", d + "\\xcmd.exe", "xcmd" + words},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScopedEnv comspec("COMSPEC", c.comspec.empty() ? nullptr : c.comspec.c_str());
    ScopedEnv path("PATH", d);
    ScopedEnv log("FAKECONV_LOG", d + "\\log " + c.why);
    int status = -2;
    EXPECT_EQ(runCommand("convert.exe \"a b.png\" c.png", &status), "") << c.why;
    EXPECT_EQ(status, 0) << c.why;
    EXPECT_EQ(readFile(d + "\\log " + c.why), c.logged) << c.why;
  }
}

namespace {

// Turns cmd's delayed expansion on in the current user's registry for the
// life of the object, unless the setting is there already; takes away
// what it added.
class DelayedExpansionOn {
 public:
  DelayedExpansionOn() {
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &key_, &disposition_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    if (::RegQueryValueExA(key_, kValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      return;
    }
    const DWORD on = 1;
    added_ = ::RegSetValueExA(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on),
                              sizeof on) == ERROR_SUCCESS;
  }
  ~DelayedExpansionOn() {
    if (key_ == nullptr) return;
    if (added_) ::RegDeleteValueA(key_, kValue);
    ::RegCloseKey(key_);
    if (disposition_ == REG_CREATED_NEW_KEY) ::RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
  }
  DelayedExpansionOn(const DelayedExpansionOn&) = delete;
  DelayedExpansionOn& operator=(const DelayedExpansionOn&) = delete;

 private:
  static constexpr const char* kKey = "Software\\Microsoft\\Command Processor";
  static constexpr const char* kValue = "DelayedExpansion";
  HKEY key_ = nullptr;
  DWORD disposition_ = 0;
  bool added_ = false;
};

}  // namespace

TEST(HostWin32Run, ExclamationMarksReachTheConverterWhereDelayedExpansionIsOn) {
  // Windows' cmd reads this setting, and without "/v:off" would replace
  // !OS! and drop the lone "!". (Wine's cmd reads it not at all; there the
  // test above shows the switch.)
  DelayedExpansionOn on;
  TempDir temp;
  const std::string d = temp.path();
  installFake(d, "convert.exe");
  ScopedEnv log("FAKECONV_LOG", d + "\\log");
  ScopedEnv noWrite("FAKECONV_NOWRITE", "1");
  ScopedEnv comspec("COMSPEC", systemDirectory() + "\\cmd.exe");
  std::string text;
  std::string problem;
  ASSERT_TRUE(hostInterpreterText(
      "\"\"" + d + "\\convert.exe\" \"wow!OS!.png\" lone!bang \"out.png\"\"", &text, &problem))
      << problem;
  int status = -2;
  EXPECT_EQ(runCommand(text, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(d + "\\log"), "convert\twow!OS!.png\tlone!bang\tout.png\n");
}

TEST(HostWin32Run, CommandsRunThroughTheInterpreterAndGiveTheirStatus) {
  TempDir temp;
  const std::string d = temp.path();
  makeDirectories(d + "\\bin dir");
  installFake(d + "\\bin dir", "convert.exe");
  writeFile(d + "\\a b.png", "");
  ScopedEnv path("PATH", d + "\\bin dir;" + systemDirectory());
  ScopedEnv log("FAKECONV_LOG", d + "\\log");
  const std::string cmd = systemDirectory() + "\\cmd.exe";
  const std::string missingFile = d + "\\missing.exe";
  // clang-format off
  struct Case {
    const char* why;
    const char* comspec;  // nullptr: unset
    const char* exitCode;  // for the fake converter; nullptr: 0
    int status;
  } cases[] = {
      {"COMSPEC names cmd.exe", cmd.c_str(), nullptr, 0},
      {"the converter's exit status comes back", cmd.c_str(), "7", 7},
      {"unset: cmd.exe along PATH", nullptr, nullptr, 0},
      {"a missing COMSPEC falls back to cmd.exe along PATH", missingFile.c_str(), "4", 4},
      {"so does one in a missing directory", "C:\\no\\such\\shell.exe", nullptr, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScopedEnv comspec("COMSPEC", c.comspec);
    ScopedEnv exitCode("FAKECONV_EXIT", c.exitCode);
    const std::string out = d + "\\out " + c.why + ".png";
    int status = -2;
    std::string printed =
        runCommand("\"\"" + d + "\\bin dir\\convert.exe\" \"" + d + "\\a b.png\" \"" + out + "\"\"",
                   &status);
    EXPECT_EQ(printed, "") << c.why;
    EXPECT_EQ(status, c.status) << c.why;
    EXPECT_EQ(pathExists(out), c.status == 0) << c.why;
  }
  std::string logText = readFile(d + "\\log");
  EXPECT_EQ(std::count(logText.begin(), logText.end(), '\n'), 5) << logText;
  // The log doubles backslashes.
  std::string first = logText.substr(0, logText.find('\n'));
  EXPECT_EQ(first.substr(0, first.find('\t')), "convert");
  EXPECT_NE(first.find("\\\\a b.png\t"), std::string::npos) << first;
  EXPECT_NE(first.find("\\\\out COMSPEC names cmd.exe.png"), std::string::npos) << first;
}

TEST(HostWin32Run, AnInterpreterThatCannotStartIsReported) {
  TempDir temp;
  const std::string d = temp.path();
  writeFile(d + "\\broken.exe", "not a program");
  {
    // cmd.exe is not along this PATH.
    ScopedEnv comspec("COMSPEC", nullptr);
    ScopedEnv path("PATH", d);
    int status = 0;
    EXPECT_EQ(runCommand("convert.exe a.png b.png", &status),
              "Error: Cannot find the command interpreter cmd.exe along PATH!\n");
    EXPECT_EQ(status, kCannotStartStatus);
  }
  {
    // A COMSPEC that is no program: no fall-back, one line naming it.
    ScopedEnv comspec("COMSPEC", d + "\\broken.exe");
    ScopedEnv path("PATH", systemDirectory());
    int status = 0;
    EXPECT_EQ(runCommand("convert.exe a.png b.png", &status),
              "Error: Cannot start " + d + "\\broken.exe: CreateProcessA failed with error " +
                  std::to_string(ERROR_BAD_EXE_FORMAT) + "!\n");
    EXPECT_EQ(status, kCannotStartStatus);
  }
}

TEST(HostWin32Run, TextsThatCmdWouldChangeCannotBeQuoted) {
  ScopedEnv set("BROVANTA_TEST_SET", "x");
  ScopedEnv unset("BROVANTA_TEST_UNSET", nullptr);
  // clang-format off
  struct Case {
    const char* text;
    bool quotable;
  } cases[] = {
      {"c:\\in\\a b.png", true},
      {"", true},
      {"100%.png", true},
      {"a%b%%c.png", true},
      {"%BROVANTA_TEST_UNSET%.png", true},
      {"a\"b.png", false},
      {"c:\\out\\", false},
      // Set variables, in any case, and with cmd's substring syntax.
      {"%BROVANTA_TEST_SET%.png", false},
      {"%brovanta_test_set%.png", false},
      {"%BROVANTA_TEST_SET:~0,1%.png", false},
      // An undefined reference stays, and its closing "%" may open a set one.
      {"%BROVANTA_TEST_UNSET%BROVANTA_TEST_SET%.png", false},
      // cmd's own variables.
      {"%cd%.png", false},
      {"%RANDOM%.png", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(hostCanBeQuoted(c.text), c.quotable) << c.text;
}

namespace {

// Releases a started process when it goes out of scope.
using SubprocessHolder = std::unique_ptr<Subprocess, void (*)(Subprocess*)>;

// Waits until process has ended; how it ended.
ProcessEnd waitForEnd(Subprocess* process) {
  Subprocess* const processes[] = {process};
  ProcessEnd end;
  while (!hostProcessEnded(process, &end)) hostWaitForProcesses(processes, 1);
  return end;
}

// Everything a Captured process wrote.
void takeAllOutput(Subprocess* process, std::string* standardOutput, std::string* standardError) {
  while (hostTakeProcessOutput(process, standardOutput, standardError, 7)) {
  }
}

// The process ids that fake converters wrote to path, once there are at
// least count of them (or after 30 seconds).
std::vector<unsigned long> waitForPids(const std::string& path, std::size_t count) {
  std::vector<unsigned long> pids;
  for (int waited = 0; waited < 600; ++waited) {
    pids.clear();
    std::string text = pathExists(path) ? readFile(path) : std::string();
    for (std::string::size_type start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      pids.push_back(std::stoul(text.substr(start, end - start)));
    }
    if (pids.size() >= count) break;
    ::Sleep(50);
  }
  return pids;
}

// True when the process of that id has ended, or is no longer there.
bool processGone(unsigned long pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return gone;
}

// The temporary files that captured output lives in, in directory.
std::vector<std::string> captureFiles(const std::string& directory) {
  return listNames(directory + "\\brv*.tmp");
}

}  // namespace

TEST(HostWin32Run, OnlyWhatCmdActsOnGetsACaret) {
  // clang-format off
  struct Case {
    const char* text;
    const char* interpreterText;
  } cases[] = {
      // Outside cmd's quote state & | < > ^ act; inside they are plain.
      {"p a&b|c<d>e^f", "p a^&b^|c^<d^>e^^f"},
      {"p \"a&b|c<d>e^f\"", "p \"a&b|c<d>e^f\""},
      // An argument's own quote leaves what follows outside cmd's quotes.
      {"\"p \"x\\\"&(y)\" \"a.png\"\"", "\"p \"x\\\"^&(y)\" \"a.png\"\""},
      // Parentheses are plain there, but one that opens the command would
      // open a block.
      {"p (a) b)c(", "p (a) b)c("},
      {"\"(x)\\p a\"", "\"^(x)\\p a\""},
      {" \t(x)\\p a", " \t^(x)\\p a"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string text;
    std::string problem;
    EXPECT_TRUE(hostInterpreterText(c.text, &text, &problem)) << c.text;
    EXPECT_EQ(text, c.interpreterText) << c.text;
    EXPECT_EQ(problem, "") << c.text;
  }
}

TEST(HostWin32Run, ParenthesesReachTheConverterAsTheyStand) {
  TempDir temp;
  const std::string d = temp.path();
  installFake(d, "convert.exe");
  ScopedEnv log("FAKECONV_LOG", d + "\\log");
  ScopedEnv noWrite("FAKECONV_NOWRITE", "1");
  ScopedEnv comspec("COMSPEC", systemDirectory() + "\\cmd.exe");
  // -label 'x"(y)' as the program words it: the argument's own quote
  // leaves the parentheses outside cmd's quote state, where Wine's cmd
  // would keep a caret in front of them.
  const std::string command =
      "\"\"" + d + "\\convert.exe\" -label \"x\\\"(y)\" \"in.png\" \"out.png\"\"";
  std::string text;
  std::string problem;
  ASSERT_TRUE(hostInterpreterText(command, &text, &problem)) << problem;
  ProcessRequest request;
  request.commandText = text;
  request.output = ProcessOutput::Captured;
  const ProcessEnd end = runToEnd(request);
  EXPECT_EQ(end.kind, ProcessEndKind::Exited);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(readFile(d + "\\log"), "convert\t-label\tx\"(y)\tin.png\tout.png\n");
}

TEST(HostWin32Run, ExitStatusesComeBackAsTheyAreMinusTwoIncluded) {
  TempDir temp;
  const std::string d = temp.path();
  installFake(d, "convert.exe");
  ScopedEnv comspec("COMSPEC", systemDirectory() + "\\cmd.exe");
  ScopedEnv exitCode("FAKECONV_EXIT", "-2");
  const std::string fake = d + "\\convert.exe";
  const std::string missing = d + "\\missing.exe";
  // clang-format off
  struct Case {
    const char* why;
    std::string commandText;  // empty: program and arguments
    std::string program;
    ProcessEndKind kind;
    int exitCode;
  } cases[] = {
      // -2 is a status like any other, no interruption.
      {"cmd's own exit", "exit -2", "", ProcessEndKind::Exited, -2},
      {"a converter through cmd", "\"\"" + fake + "\" a.png\"", "", ProcessEndKind::Exited, -2},
      {"a converter started directly", "", fake, ProcessEndKind::Exited, -2},
      {"cmd's status for a program it cannot find", "\"\"" + missing + "\" a.png\"", "",
       ProcessEndKind::Exited, 9009},
      {"a program that cannot be started directly", "", missing, ProcessEndKind::NotStarted, 127},
  };
  // clang-format on
  for (const Case& c : cases) {
    ProcessRequest request;
    request.commandText = c.commandText;
    request.program = c.program;
    request.arguments = {"a.png"};
    request.output = ProcessOutput::Captured;
    const ProcessEnd end = runToEnd(request);
    EXPECT_EQ(end.kind, c.kind) << c.why;
    EXPECT_EQ(end.exitCode, c.exitCode) << c.why;
    if (c.kind == ProcessEndKind::NotStarted) {
      EXPECT_EQ(end.error, "Cannot start " + missing + ": CreateProcessA failed with error " +
                               std::to_string(ERROR_FILE_NOT_FOUND))
          << c.why;
    }
  }
}

TEST(HostWin32Captured, OutputLandsInTemporaryFilesThatNoOtherProgramHolds) {
  TempDir temp;
  const std::string d = temp.path();
  makeDirectories(d + "\\tmp");
  ScopedEnv tmp("TMP", d + "\\tmp");
  ScopedEnv tempVariable("TEMP", d + "\\tmp");
  installFake(d, "convert.exe");
  ScopedEnv talk("FAKECONV_TALK", "1");
  ScopedEnv noWrite("FAKECONV_NOWRITE", "1");
  ScopedEnv comspec("COMSPEC", systemDirectory() + "\\cmd.exe");
  ProcessRequest request;
  request.output = ProcessOutput::Captured;
  ProcessEnd failure;

  // The first ends at once; the second, started after it, runs on.
  request.commandText = "\"\"" + d + "\\convert.exe\" first\"";
  SubprocessHolder first(hostStartProcess(request, &failure), hostReleaseProcess);
  ASSERT_TRUE(first) << failure.error;
  request.commandText = "\"\"" + d + "\\convert.exe\" second\"";
  SubprocessHolder second(nullptr, hostReleaseProcess);
  {
    ScopedEnv sleep("FAKECONV_SLEEP_MS", "60000");
    second.reset(hostStartProcess(request, &failure));
  }
  ASSERT_TRUE(second) << failure.error;
  EXPECT_EQ(captureFiles(d + "\\tmp").size(), 4u);

  const ProcessEnd end = waitForEnd(first.get());
  EXPECT_EQ(end.kind, ProcessEndKind::Exited);
  EXPECT_EQ(end.exitCode, 0);
  std::string out;
  std::string err;
  takeAllOutput(first.get(), &out, &err);
  EXPECT_EQ(out, "fake output for first\r\n");
  EXPECT_EQ(err, "fake error for first\r\n");
  // Nothing more comes, and what was taken is not given again.
  out.clear();
  err.clear();
  EXPECT_FALSE(hostTakeProcessOutput(first.get(), &out, &err, 64));
  EXPECT_EQ(out + err, "");

  // The second program inherited none of the first one's files: released,
  // they are gone while it runs.
  first.reset();
  EXPECT_EQ(captureFiles(d + "\\tmp").size(), 2u);
  ProcessEnd notYet;
  EXPECT_FALSE(hostProcessEnded(second.get(), &notYet));
  second.reset();
  EXPECT_EQ(captureFiles(d + "\\tmp"), std::vector<std::string>{});
}

TEST(HostWin32Captured, ABackgroundProgramLeftBehindDoesNotHoldTheRun) {
  TempDir temp;
  const std::string d = temp.path();
  installFake(d, "convert.exe");
  ScopedEnv comspec("COMSPEC", systemDirectory() + "\\cmd.exe");
  ScopedEnv path("PATH", d + ";" + systemDirectory());
  ScopedEnv pids("FAKECONV_PIDS", d + "\\pids");
  ScopedEnv sleep("FAKECONV_SLEEP_MS", "60000");
  ProcessRequest request;
  // cmd starts the converter without waiting for it and ends; the
  // converter holds cmd's output files.
  request.commandText = "start /b convert.exe bg.png";
  request.output = ProcessOutput::Captured;
  ProcessEnd failure;
  SubprocessHolder process(hostStartProcess(request, &failure), hostReleaseProcess);
  ASSERT_TRUE(process) << failure.error;
  const DWORD startedAt = ::GetTickCount();
  const ProcessEnd end = waitForEnd(process.get());
  EXPECT_EQ(end.kind, ProcessEndKind::Exited);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_LT(::GetTickCount() - startedAt, 30000u);
  const std::vector<unsigned long> started = waitForPids(d + "\\pids", 1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FALSE(processGone(started[0]));
  // Released, the program left behind has ended too.
  process.reset();
  EXPECT_TRUE(processGone(started[0]));
}

TEST(HostWin32Stop, AStoppedProgramEndsWithEverythingItStarted) {
  // clang-format off
  struct Case {
    const char* why;
    const char* sleepMilliseconds;  // nullptr: the converter ends at once
  } cases[] = {
      {"still running: its job is ended", "60000"},
      // The run ends, and what it wrote is treated as a stopped one's.
      {"ended already, its end not yet reported", nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir temp;
    const std::string d = temp.path();
    installFake(d, "convert.exe");
    ScopedEnv comspec("COMSPEC", systemDirectory() + "\\cmd.exe");
    ScopedEnv pids("FAKECONV_PIDS", d + "\\pids");
    ScopedEnv partial("FAKECONV_PARTIAL", "1");
    ScopedEnv sleep("FAKECONV_SLEEP_MS", c.sleepMilliseconds);
    ProcessRequest request;
    request.commandText = "\"\"" + d + "\\convert.exe\" \"" + d + "\\out.png\"\"";
    request.output = ProcessOutput::Captured;
    ProcessEnd failure;
    SubprocessHolder process(hostStartProcess(request, &failure), hostReleaseProcess);
    ASSERT_TRUE(process) << failure.error;
    const std::vector<unsigned long> started = waitForPids(d + "\\pids", 1);
    ASSERT_EQ(started.size(), 1u) << c.why;
    if (c.sleepMilliseconds == nullptr) {
      Subprocess* const processes[] = {process.get()};
      hostWaitForProcesses(processes, 1);
    }
    const DWORD stoppedAt = ::GetTickCount();
    hostStopProcess(process.get());
    const ProcessEnd end = waitForEnd(process.get());
    EXPECT_EQ(end.kind, ProcessEndKind::Interrupted) << c.why;
    // No request came from the console: no grace time.
    EXPECT_LT(::GetTickCount() - stoppedAt, 4000u) << c.why;
    // What is cleaned up once it has ended meets no converter still at work.
    EXPECT_TRUE(processGone(started[0])) << c.why;
  }
}

TEST(HostWin32Stop, AReaderThatGoesAwayStopsTheRunWithoutPartialOutputs) {
  for (const char* jobs : {"-jobs=1", "-jobs=3"}) {
    Sandbox sandbox;
    sandbox.addConverter("convert");
    makeDirectories(sandbox.at("in"));
    for (int i = 1; i <= 12; ++i) writeFile(sandbox.at("in/f" + std::to_string(i) + ".jpg"), "x");
    // Each converter writes "partial" into its output first, the finished
    // output after the sleep, and talks meanwhile.
    sandbox.setEnv("FAKECONV_PARTIAL", "1");
    sandbox.setEnv("FAKECONV_SLEEP_MS", "200");
    sandbox.setEnv("FAKECONV_BYTES", "20000");
    const RunResult result =
        runProgramClosingOutputAfter(brovantaPath(), {jobs, "in\\*.jpg", "out\\*.png"},
                                     sandbox.work(), sandbox.environment(), 2);
    EXPECT_EQ(result.errors, "") << jobs;
    for (const std::string& name : listNames(sandbox.at("out") + "\\*.png")) {
      EXPECT_NE(readFile(sandbox.at("out") + "\\" + name), "partial\n") << jobs << ": " << name;
    }
    // The run ended long before every file could be converted.
    EXPECT_LT(sandbox.calls().size(), 12u) << jobs;
  }
}

TEST(HostWin32Files, RenameReplacesTheTarget) {
  TempDir temp;
  const std::string d = temp.path() + "\\";
  writeFile(d + "a.gz", "new");
  writeFile(d + "a.gz.eps", "old");
  EXPECT_TRUE(hostRenameFile(d + "a.gz", d + "a.gz.eps"));
  EXPECT_EQ(readFile(d + "a.gz.eps"), "new");
  EXPECT_FALSE(pathExists(d + "a.gz"));
  EXPECT_FALSE(hostRenameFile(d + "missing", d + "x"));
}

TEST(HostWin32Files, TemporaryFilesAreNotInherited) {
  std::FILE* file = hostOpenTemporaryFile();
  ASSERT_NE(file, nullptr);
  DWORD flags = 0;
  EXPECT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))),
                                     &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  std::fclose(file);
}

// Missing only where the system says no such entry exists; names compare
// without case.
TEST(HostWin32Files, MissingNames) {
  TempDir temp;
  const std::string d = temp.path() + "\\";
  writeFile(d + "a.jpg", "x");
  makeDirectories(d + "dir");
  const struct {
    std::string path;
    bool missing;
  } cases[] = {
      {d + "a.jpg", false}, {d + "A.JPG", false},         {d + "dir", false},
      {d + "b.jpg", true},  {d + "nowhere\\a.jpg", true},
  };
  for (const auto& c : cases) EXPECT_EQ(hostIsMissing(c.path), c.missing) << c.path;
}

TEST(HostWin32Files, OutputFilesAreNotInherited) {
  TempDir dir;
  std::string reason;
  std::FILE* file = hostOpenOutputFile(dir.path() + "\\run.jsonl", &reason);
  ASSERT_NE(file, nullptr) << reason;
  DWORD flags = 0;
  EXPECT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))),
                                     &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  std::fclose(file);
  EXPECT_EQ(hostOpenOutputFile(dir.path() + "\\missing\\run.jsonl", &reason), nullptr);
  EXPECT_FALSE(reason.empty());
}

TEST(Win32Rules, DirectoryTextsCompareWithoutCase) {
  EXPECT_TRUE(sameDirectoryText("C:\\In\\Sub\\", "c:\\in\\sub\\"));
  EXPECT_FALSE(sameDirectoryText("c:\\in\\", "c:\\in2\\"));
  EXPECT_FALSE(sameDirectoryText("c:\\in\\", "c:/in/"));
}

TEST(Win32Rules, SpecificationsTypedInCapitalsAreUsedInLowerCase) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"Photo.JPG is converted as photo.jpg",
       {"-im", "Photo.JPG", "Out\\Photo.PNG"},
       ">>>\"convert.exe  \"photo.jpg\" \"out\\photo.png\"\"...\n"
       "<<<photo.jpg => out\\photo.png has been finished.\n"},
      // Page counting opens photo.ps and so reads Photo.PS: its 12 pages
      // give a two-digit page number.
      {"photo.ps is found as Photo.PS",
       {"-gs", "PHOTO.PS", "Out\\Photo.PNG"},
       ">>>\"gswin32c.exe -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m "
       "\"-sOutputFile=out\\photo%02d.png\" \"photo.ps\"\"...\n"
       "<<<photo.ps => out\\photo.png has been finished.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter("convert");
    sandbox.addConverter("gswin32c");
    writeFile(sandbox.at("Photo.JPG"), "");
    writeFile(sandbox.at("Photo.PS"), "%!PS-Adobe-3.0\n%%Pages: 12\n");
    RunResult result = sandbox.run(c.args);
    EXPECT_EQ(result.output, c.output) << c.why;
    EXPECT_TRUE(pathExists(sandbox.at("Out"))) << c.why;
  }
}

TEST(Win32Rules, APatternInCapitalsListsFilesOfEveryCase) {
  Sandbox sandbox;
  sandbox.addConverter("gswin32c");
  for (const char* name : {"A.PS", "b.ps", "c.Ps", "d.eps"}) writeFile(sandbox.at(name), "%!PS\n");
  // "*.PS" reaches the batch as "*.ps" and lists a.ps in any case; each
  // input keeps the listed base name and takes the typed type.
  RunResult result = sandbox.run({"-gs", "*.PS", "Out\\*.PDF"});
  std::vector<std::string> inputs;
  for (const FakeCall& call : sandbox.calls()) inputs.push_back(call.args.back());
  std::sort(inputs.begin(), inputs.end());
  EXPECT_EQ(inputs, (std::vector<std::string>{"A.ps", "b.ps", "c.ps"})) << result.output;
  EXPECT_TRUE(pathExists(sandbox.at("out\\A.pdf")));
}
#endif  // _WIN32
