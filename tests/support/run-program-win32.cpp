// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ascii-case.h"
#include "support/run-program-win32.h"
#include "support/test-support.h"

namespace {

class HandleHolder {
 public:
  explicit HandleHolder(HANDLE handle = nullptr) : handle_(handle) {}
  ~HandleHolder() { reset(); }
  HandleHolder(const HandleHolder&) = delete;
  HandleHolder& operator=(const HandleHolder&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// Quotes one argument so that the program's C runtime splits it back into
// exactly that text: backslashes double only before a quote, quotes are
// escaped.
std::string quoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  std::string::size_type backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// NAME=VALUE texts, sorted by name without case as Windows expects, each
// ended by a zero, the block ended by another.
std::vector<char> environmentBlock(std::vector<std::string> environment) {
  std::sort(environment.begin(), environment.end(), [](const std::string& a, const std::string& b) {
    return asciiLowerCopy(a.substr(0, a.find('='))) < asciiLowerCopy(b.substr(0, b.find('=')));
  });
  std::vector<char> block;
  for (const std::string& entry : environment) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back('\0');
  }
  block.push_back('\0');
  if (block.size() == 1) block.push_back('\0');
  return block;
}

struct PipeReader {
  HANDLE pipe;
  std::string text;
};

void readAll(HANDLE pipe, std::string* text) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text->append(buffer, got);
}

DWORD WINAPI readerThread(LPVOID parameter) {
  PipeReader* reader = static_cast<PipeReader*>(parameter);
  readAll(reader->pipe, &reader->text);
  return 0;
}

std::string withNewLines(const std::string& text) {
  std::string plain;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

// A pipe whose write end the child inherits and whose read end it does not.
bool makePipe(HandleHolder* readEnd, HandleHolder* writeEnd) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(readEnd->out(), writeEnd->out(), &inherit, 0)) return false;
  return ::SetHandleInformation(readEnd->get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

// A started program whose standard output and standard error come
// through pipes; its standard input is the null device.
struct StartedProgram {
  HandleHolder process;
  HandleHolder outRead;
  HandleHolder errRead;
};

// Starts program with args in workDir with exactly the environment given.
// False, with *error set (and printed), when it cannot be started.
bool startProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir, const std::vector<std::string>& environment,
                  StartedProgram* started, std::string* error) {
  HandleHolder outWrite, errWrite;
  if (!makePipe(&started->outRead, &outWrite) || !makePipe(&started->errRead, &errWrite)) {
    *error = "cannot create pipes";
    return false;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HandleHolder input(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));

  std::string line = quoteArgument(program);
  for (const std::string& arg : args) line += " " + quoteArgument(arg);
  std::vector<char> writableLine(line.begin(), line.end());
  writableLine.push_back('\0');
  std::vector<char> block = environmentBlock(environment);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(program.c_str(), writableLine.data(), nullptr, nullptr, TRUE, 0,
                        block.data(), workDir.c_str(), &startup, &process)) {
    *error =
        "CreateProcessA failed for " + program + " with error " + std::to_string(::GetLastError());
    // Shown beside the test's own failure, which compares only the output.
    std::fprintf(stderr, "%s\n", error->c_str());
    return false;
  }
  started->process.reset();
  *started->process.out() = process.hProcess;
  ::CloseHandle(process.hThread);
  // Only the child holds the write ends now, so the reads end with it.
  return true;
}

int exitCodeOf(HANDLE process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, const std::vector<std::string>& environment) {
  RunResult result;
  StartedProgram started;
  if (!startProgram(program, args, workDir, environment, &started, &result.errors)) {
    return result;
  }
  PipeReader errors{started.errRead.get(), std::string()};
  HandleHolder errorThread(::CreateThread(nullptr, 0, readerThread, &errors, 0, nullptr));
  std::string output;
  readAll(started.outRead.get(), &output);
  if (errorThread.get() != nullptr) {
    ::WaitForSingleObject(errorThread.get(), INFINITE);
  } else {
    readAll(started.errRead.get(), &errors.text);
  }
  ::WaitForSingleObject(started.process.get(), INFINITE);
  result.output = withNewLines(output);
  result.errors = withNewLines(errors.text);
  result.exitStatus = exitCodeOf(started.process.get());
  return result;
}

RunResult runProgramClosingOutputAfter(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::string& workDir,
                                       const std::vector<std::string>& environment, int lines) {
  RunResult result;
  StartedProgram started;
  if (!startProgram(program, args, workDir, environment, &started, &result.errors)) {
    return result;
  }
  // Standard error is not read: the program is told nothing by it.
  started.errRead.reset();
  std::string output;
  char c;
  DWORD got = 0;
  while (std::count(output.begin(), output.end(), '\n') < lines &&
         ::ReadFile(started.outRead.get(), &c, 1, &got, nullptr) && got == 1) {
    output += c;
  }
  started.outRead.reset();
  if (::WaitForSingleObject(started.process.get(), 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(started.process.get(), 1);
    result.errors = "the program did not end within a minute";
    return result;
  }
  result.output = withNewLines(output);
  result.exitStatus = exitCodeOf(started.process.get());
  return result;
}
