// SPDX-License-Identifier: Apache-2.0
// What the tests share: running the built program in a real temporary
// directory with a controlled environment, and the fake converter.
#ifndef BROVANTA_TESTS_SUPPORT_TEST_SUPPORT_H_
#define BROVANTA_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <string>
#include <vector>

struct RunResult {
  std::string output;  // standard output, line ends as "\n"
  std::string errors;  // standard error
  int exitStatus = -1;
};

// Runs program with args in workDir with exactly the environment given
// (NAME=VALUE texts), collecting its standard output. Implemented once per
// platform.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, const std::vector<std::string>& environment);

std::string brovantaPath();

// output with the temporary directory of each conversion that replaced
// existing outputs taken out of its paths, so that the lines compare with
// those of a run that wrote in place.
std::string withoutTemporaryDirectories(const std::string& output);
std::string fakeConverterPath();

// Turns a path written with "/" into the host's form.
std::string nativePath(const std::string& slashText);

// Sets (or, given nullptr, removes) an environment variable of this
// process for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool hadOld_;
  std::string old_;
};

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
// Writes a file that the host may start as a program: on POSIX with the
// right to run it, which the search along PATH asks for.
void writeProgramFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);
void makeDirectories(const std::string& path);

// The name a fake converter is installed and logs under: the converter's
// file name without ".exe".
std::string converterName(const std::string& fileName);

// One call of the fake converter, as it logged it.
struct FakeCall {
  std::string program;  // the name it was called by, without ".exe"
  std::vector<std::string> args;
};

// A working directory "work" with a "bin" directory beside it, which is the
// only PATH element; converters are installed there by name. The fake
// converters log to a file of the sandbox.
class Sandbox {
 public:
  Sandbox();
  // Copies the fake converter into bin under name (".exe" added on Windows).
  void addConverter(const std::string& name);
  // Sets or replaces one environment variable of the runs.
  void setEnv(const std::string& name, const std::string& value);
  void unsetEnv(const std::string& name);
  // Runs brovanta in the work directory.
  RunResult run(const std::vector<std::string>& args) const;
  // The same, started by the program launcher[0] with launcher's other
  // words before brovanta's path (setpriv and its options, say).
  RunResult runThrough(const std::vector<std::string>& launcher,
                       const std::vector<std::string>& args) const;
  // The directory that holds work, bin and the log.
  std::string root() const { return root_.path(); }
  std::vector<FakeCall> calls() const;
  const std::string& work() const { return work_; }
  const std::string& bin() const { return bin_; }
  // Path of a file below the work directory, given with "/".
  std::string at(const std::string& relative) const;
  // The environment of the runs, as NAME=VALUE texts.
  const std::vector<std::string>& environment() const { return environment_; }

 private:
  TempDir root_;
  std::string work_;
  std::string bin_;
  std::string log_;
  std::vector<std::string> environment_;
};

#endif  // BROVANTA_TESTS_SUPPORT_TEST_SUPPORT_H_
