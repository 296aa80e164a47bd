// SPDX-License-Identifier: Apache-2.0
#include "support/test-support.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "core/ascii-case.h"
#include "host/environment.h"
#include "host/platform.h"

namespace fs = std::filesystem;

namespace {

// Build paths come from CMake with "/". A cross build run under Wine gets
// them as Unix paths, which Wine shows as drive Z:.
std::string buildPath(const char* path) {
#ifdef _WIN32
  std::string text = path;
  // A path such as /build/app becomes Z:\build\app; one that starts with a drive only has its
  // slashes turned.
  if (!text.empty() && text[0] == '/') text = "Z:" + text;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
#else
  return path;
#endif
}

}  // namespace

std::string brovantaPath() { return buildPath(BROVANTA_EXE); }
std::string fakeConverterPath() { return buildPath(FAKECONV_EXE); }

std::string nativePath(const std::string& slashText) {
  std::string text = slashText;
  for (char& c : text) {
    if (c == '/') c = kDirSeparator;
  }
  return text;
}

namespace {

// Sets name to value in this process's environment, or removes it when
// value is nullptr, where the host layer reads it.
void setProcessEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::SetEnvironmentVariableA(name, value);
#else
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
#endif
}

}  // namespace

// The old value must be read before the new one is set. hadOld_ keeps a variable that was unset
// apart from one that was empty, so the destructor can remove the first and restore the second.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  hadOld_ = hostGetEnv(name, &old_);
  setProcessEnv(name, value);
}

ScopedEnv::~ScopedEnv() { setProcessEnv(name_, hadOld_ ? old_.c_str() : nullptr); }

TempDir::TempDir() {
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  // A name already taken makes create_directory return false, and the next attempt draws another
  // number. path_ is set only once this object has made the directory itself; after 100 failures
  // it stays empty and the test is marked as failed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("brovanta-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary directory under " << base.string();
}

TempDir::~TempDir() {
  std::error_code error;
  // The empty path of a failed constructor is skipped. The error code keeps a failed removal from
  // throwing out of the destructor.
  if (!path_.empty()) fs::remove_all(path_, error);
}

void writeFile(const std::string& path, const std::string& content) {
  // Binary mode keeps Windows from turning each \n into \r\n, so tests find the bytes they wrote.
  // A failed open also shows in the stream state checked below.
  std::ofstream file(path, std::ios::binary);
  file << content;
  if (!file) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened reads as empty text and fails no test by itself; Sandbox::calls
// relies on this when no converter has written the log.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

#ifdef _WIN32
// The program names files through the ANSI calls, and so do the file
// streams here; std::filesystem would read a byte text in another code page
// and name a different file.
bool pathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void writeProgramFile(const std::string& path, const std::string& content) {
  writeFile(path, content);
}

void makeDirectories(const std::string& path) {
  // The search starts at 1 to pass over a leading separator. For C:\a\b the levels tried are C:,
  // C:\a and C:\a\b; the last comes when no separator is left and substr takes the whole path.
  for (std::string::size_type end = path.find_first_of("\\/", 1);;
       end = path.find_first_of("\\/", end + 1)) {
    // Levels that exist already (a drive among them) refuse, and that is fine.
    ::CreateDirectoryA(path.substr(0, end).c_str(), nullptr);
    if (end == std::string::npos) break;
  }
  // The outcome is judged by what stands at the path, since CreateDirectoryA also fails for a
  // directory that exists. A plain file in its place is reported.
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ADD_FAILURE() << "cannot create " << path;
  }
}
#else
bool pathExists(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  return fs::exists(fs::symlink_status(path, error));
}

void writeProgramFile(const std::string& path, const std::string& content) {
  writeFile(path, content);
  std::error_code error;
  // The execute bits are added to those the file has; replacing them would take away reading and
  // writing.
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  if (error) ADD_FAILURE() << "cannot let " << path << " run: " << error.message();
}

void makeDirectories(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) ADD_FAILURE() << "cannot create " << path << ": " << error.message();
}
#endif

std::string converterName(const std::string& fileName) {
  const std::string suffix = ".exe";
  // A name must be longer than the suffix: convert.exe gives convert, while .exe alone stays as it
  // is. The comparison minds case.
  if (fileName.size() > suffix.size() &&
      fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return fileName.substr(0, fileName.size() - suffix.size());
  }
  return fileName;
}

namespace {

// Undoes the escapes of the fake converter's log: \\ \t \n.
std::string unescape(const std::string& text) {
  std::string plain;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      // Taking the next character here keeps an escaped backslash from starting a second escape:
      // two backslashes and a t give one backslash and a t, not a tab. A lone backslash at the end
      // is kept.
      char next = text[++i];
      plain += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

}  // namespace

Sandbox::Sandbox() {
  work_ = (fs::path(root_.path()) / "work").string();
  bin_ = (fs::path(root_.path()) / "bin").string();
  // The log lies beside the work directory, not in it, so tests that list the work directory do
  // not meet it.
  log_ = (fs::path(root_.path()) / "converter.log").string();
  makeDirectories(work_);
  makeDirectories(bin_);
  // Runs get this list as their whole environment; nothing else of the test process's own
  // variables reaches them, so its PATH cannot bring in other converters.
  environment_ = {"PATH=" + bin_, "FAKECONV_LOG=" + log_};
#ifdef _WIN32
  // Windows and Wine need their system directory to start programs, and
  // commands run through the interpreter that COMSPEC names.
  for (const char* name : {"SystemRoot", "windir", "COMSPEC"}) {
    std::string value;
    if (hostGetEnv(name, &value)) environment_.push_back(std::string(name) + "=" + value);
  }
#endif
}

void Sandbox::addConverter(const std::string& name) {
#ifdef _WIN32
  std::string target = (fs::path(bin_) / (name + ".exe")).string();
#else
  std::string target = (fs::path(bin_) / name).string();
#endif
  std::error_code error;
  fs::copy_file(fakeConverterPath(), target, fs::copy_options::overwrite_existing, error);
  if (error) ADD_FAILURE() << "cannot install " << target << ": " << error.message();
}

void Sandbox::setEnv(const std::string& name, const std::string& value) {
  // Removing the old entry first keeps one entry per name, which unsetEnv relies on when it stops
  // at its first match.
  unsetEnv(name);
  environment_.push_back(name + "=" + value);
}

void Sandbox::unsetEnv(const std::string& name) {
  for (auto it = environment_.begin(); it != environment_.end(); ++it) {
    // Windows matches environment names without case.
    std::string entryName = it->substr(0, it->find('='));
    if (kFoldCase ? equalsIgnoringCase(entryName, name) : entryName == name) {
      environment_.erase(it);
      // Erasing invalidates the iterator, so the loop must end here.
      return;
    }
  }
}

RunResult Sandbox::run(const std::vector<std::string>& args) const {
  return runProgram(brovantaPath(), args, work_, environment_);
}

RunResult Sandbox::runThrough(const std::vector<std::string>& launcher,
                              const std::vector<std::string>& args) const {
  // The launcher needs at least one word, the program to start; its other words come before
  // brovanta's path and args. With /bin/sh -c and a script, the script sees the path as $0 and
  // args as "$@".
  std::vector<std::string> words(launcher.begin() + 1, launcher.end());
  words.push_back(brovantaPath());
  words.insert(words.end(), args.begin(), args.end());
  return runProgram(launcher.front(), words, work_, environment_);
}

std::vector<FakeCall> Sandbox::calls() const {
  std::vector<FakeCall> calls;
  std::istringstream log(readFile(log_));
  std::string line;
  while (std::getline(log, line)) {
    FakeCall call;
    std::string::size_type start = 0;
    bool first = true;
    while (true) {
      std::string::size_type tab = line.find('\t', start);
      // The line is split at real tabs before the pieces are unescaped, so a tab inside an
      // argument, logged as \t, does not split it. At the last piece tab is npos, and the
      // oversized length makes substr take the rest.
      std::string piece = unescape(line.substr(start, tab - start));
      if (first) {
        call.program = piece;
        first = false;
      } else {
        call.args.push_back(piece);
      }
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    calls.push_back(call);
  }
  return calls;
}

std::string Sandbox::at(const std::string& relative) const {
  return work_ + kDirSeparator + nativePath(relative);
}

std::string withoutTemporaryDirectories(const std::string& output) {
  // Process-dependent directory names drop out so that output can be compared with fixed text:
  // out/.brovanta-partial-12-3/a.png becomes out/a.png. Either separator is matched.
  static const std::regex temporary(R"(\.brovanta-partial-[0-9]+-[0-9]+[/\\])");
  return std::regex_replace(output, temporary, "");
}
