// SPDX-License-Identifier: Apache-2.0
#include "host/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/command-words.h"
#include "host/console.h"
#include "host/environment.h"
#include "host/files.h"
#include "host/stop-signals-posix.h"

extern char** environ;

namespace {

// Status of a program that could not be found or started, as shells give.
constexpr int kNotFoundStatus = 127;
constexpr int kNotExecutableStatus = 126;

// How long a stopped program may take to end before its group is killed.
constexpr long long kStopGraceMilliseconds = 5000;

// The program that a name starts: the name itself when it holds a
// separator, else what the search path lookup finds for it, so that a
// converter is started from where it was found (the current directory
// only when PATH names it). Empty when there is none.
std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return hostSearchPath(name);
}

// The built-in interpreter's part before the start: the text split into
// words the way cmd /c and a Windows program would split it, and the first
// word replaced by the program it names. Returns false, with *status and
// *error set, when there is no program to start.
bool builtInCommandWords(const std::string& commandText, std::vector<std::string>* words,
                         int* status, std::string* error) {
  *words = splitCommandWords(stripOuterQuotes(commandText));
  if (words->empty()) {
    *error = "The command is empty";
    *status = kNotFoundStatus;
    return false;
  }
  std::string program = findProgram(words->front());
  if (program.empty()) {
    *error = "Cannot find the program " + words->front() + " along PATH";
    *status = kNotFoundStatus;
    return false;
  }
  words->front() = program;
  return true;
}

// Status and text of a program that could not be started.
int cannotStart(const std::string& program, int negatedErrno, std::string* error) {
  *error = "Cannot start " + program + ": " + std::strerror(-negatedErrno);
  return negatedErrno == -ENOENT ? kNotFoundStatus : kNotExecutableStatus;
}

long long nowMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// The built-in interpreter gives every byte between double quotes to the
// program as it is; only a double quote, or a backslash in front of the
// closing one, would change the argument.
bool hostCanBeQuoted(const std::string& text) {
  return text.find('"') == std::string::npos && (text.empty() || text.back() != '\\');
}

bool hostInterpreterText(const std::string& commandText, std::string* interpreterText,
                         std::string* problem) {
  problem->clear();
  *interpreterText = commandText;
  return true;
}

struct Subprocess {
  pid_t pid = -1;
  // Captured: where standard output and standard error go, and how much
  // of each has been taken.
  std::FILE* files[2] = {nullptr, nullptr};
  long long taken[2] = {0, 0};
  bool reaped = false;
  int waitStatus = 0;
  bool stopped = false;
  bool ended = false;     // hostEndProcess
  long long killAt = -1;  // when a stopped program's group is killed

  Subprocess() = default;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess() {
    for (std::FILE* file : files) {
      if (file != nullptr) std::fclose(file);
    }
  }
};

namespace {

// Releases the spawn settings when they go out of scope.
struct SpawnSettings {
  SpawnSettings() {
    ok = ::posix_spawn_file_actions_init(&actions) == 0;
    if (::posix_spawnattr_init(&attributes) != 0) {
      if (ok) ::posix_spawn_file_actions_destroy(&actions);
      ok = false;
    }
  }
  ~SpawnSettings() {
    if (!ok) return;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool ok = false;
};

// Starts the program file (a name without a separator looked up by
// findProgram) with the arguments words, words[0] its own name, in a
// process group of its own. Returns 0, or errno's negation.
int spawn(const std::string& file, const std::vector<std::string>& words, Subprocess* process) {
  const std::string program = findProgram(file);
  if (program.empty()) return -ENOENT;
  SpawnSettings settings;
  if (!settings.ok) return -ENOMEM;
  if (process->files[0] != nullptr) {
    ::posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&settings.actions, ::fileno(process->files[0]),
                                       STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&settings.actions, ::fileno(process->files[1]),
                                       STDERR_FILENO);
  }
  // The program gets the signal mask and the default actions this one had
  // before it caught its stop requests.
  ::posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&settings.attributes, 0);
  ::posix_spawnattr_setsigmask(&settings.attributes, &waitSignalMask());
  ::posix_spawnattr_setsigdefault(&settings.attributes, &defaultedSignals());
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes,
                                  argv.data(), environ);
  if (error != 0) return -error;
  process->pid = pid;
  return 0;
}

// Starts request in *process; returns false with *failure filled when it
// cannot.
bool start(const ProcessRequest& request, Subprocess* process, ProcessEnd* failure) {
  failure->kind = ProcessEndKind::NotStarted;
  if (!request.program.empty()) {
    std::vector<std::string> words = {request.program};
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    const int result = spawn(request.program, words, process);
    if (result == 0) return true;
    failure->exitCode = cannotStart(request.program, result, &failure->error);
    return false;
  }
  std::string comspec;
  if (hostGetEnv("COMSPEC", &comspec) && !comspec.empty()) {
    const int result = spawn(comspec, {comspec, "/c", request.commandText}, process);
    if (result == 0) return true;
    // A missing or refused interpreter falls back, as on Windows.
    if (result != -ENOENT && result != -EACCES) {
      failure->error = "Cannot start " + comspec + ": " + std::strerror(-result);
      failure->exitCode = kCannotStartStatus;
      return false;
    }
  }
  // The built-in interpreter: the program runs directly, so no shell ever
  // reads a file name.
  std::vector<std::string> words;
  if (!builtInCommandWords(request.commandText, &words, &failure->exitCode, &failure->error)) {
    return false;
  }
  const int result = spawn(words.front(), words, process);
  if (result == 0) return true;
  failure->exitCode = cannotStart(words.front(), result, &failure->error);
  return false;
}

void reap(Subprocess* process) {
  if (process->reaped) return;
  int status = 0;
  pid_t ended;
  do {
    ended = ::waitpid(process->pid, &status, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == process->pid || (ended < 0 && errno == ECHILD)) {
    process->reaped = true;
    process->waitStatus = ended == process->pid ? status : 0;
  }
}

}  // namespace

Subprocess* hostStartProcess(const ProcessRequest& request, ProcessEnd* failure) {
  hostCatchStopRequests();
  std::fflush(stdout);
  *failure = ProcessEnd();
  Subprocess* process = new Subprocess;
  if (request.output == ProcessOutput::Captured) {
    for (std::FILE*& file : process->files) {
      file = hostOpenTemporaryFile(request.spareTemporaryDirectory);
      if (file == nullptr) {
        failure->kind = ProcessEndKind::NotStarted;
        failure->exitCode = kCannotStartStatus;
        failure->error =
            std::string("Cannot make a temporary file for its output: ") + std::strerror(errno);
        delete process;
        return nullptr;
      }
    }
  }
  if (!start(request, process, failure)) {
    delete process;
    return nullptr;
  }
  return process;
}

void hostWaitForProcesses(Subprocess* const* processes, int count, long long milliseconds) {
  const StopSignalsHeld held;
  const long long giveUpAt = milliseconds >= 0 ? nowMilliseconds() + milliseconds : -1;
  while (true) {
    // A stop request wakes the caller until every program has been stopped.
    const bool stopping = hostStopRequested();
    bool ready = false;
    long long nextKill = -1;
    const long long now = nowMilliseconds();
    for (int i = 0; i < count; ++i) {
      Subprocess* process = processes[i];
      reap(process);
      if (process->reaped) {
        ready = true;
        continue;
      }
      if (process->killAt >= 0) {
        if (now >= process->killAt) {
          ::kill(-process->pid, SIGKILL);
          process->killAt = now + kStopGraceMilliseconds;
        }
        if (nextKill < 0 || process->killAt < nextKill) nextKill = process->killAt;
      }
      ready = ready || (stopping && !process->stopped);
    }
    if (ready || count == 0 || (giveUpAt >= 0 && now >= giveUpAt)) return;
    if (giveUpAt >= 0 && (nextKill < 0 || giveUpAt < nextKill)) nextKill = giveUpAt;
    struct timespec timeout = {0, 0};
    if (nextKill >= 0) {
      const long long wait = std::max(nextKill - now, 1LL);
      timeout.tv_sec = static_cast<time_t>(wait / 1000);
      timeout.tv_nsec = static_cast<long>(wait % 1000) * 1000000;
    }
    // SIGCHLD and the stop signals, held back since the looks above, are
    // unblocked during the wait alone; a program that ends or a stop
    // request interrupts it.
    ::ppoll(nullptr, 0, nextKill >= 0 ? &timeout : nullptr, &waitSignalMask());
  }
}

bool hostProcessEnded(Subprocess* process, ProcessEnd* end) {
  reap(process);
  if (!process->reaped) return false;
  *end = ProcessEnd();
  const int status = process->waitStatus;
  end->kind = process->stopped ? ProcessEndKind::Interrupted
              : process->ended ? ProcessEndKind::TimedOut
                               : ProcessEndKind::Exited;
  end->exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : kNotFoundStatus;
  return true;
}

void hostStopProcess(Subprocess* process) {
  reap(process);
  if (process->stopped || process->reaped) return;
  hostStopRequested();
  const int signal = notedStopSignal() != 0 ? notedStopSignal() : SIGTERM;
  ::kill(-process->pid, signal);
  process->stopped = true;
  process->killAt = nowMilliseconds() + kStopGraceMilliseconds;
}

void hostEndProcess(Subprocess* process) {
  reap(process);
  if (process->stopped || process->ended || process->reaped) return;
  ::kill(-process->pid, SIGKILL);
  process->ended = true;
}

bool hostTakeProcessOutput(Subprocess* process, std::string* standardOutput,
                           std::string* standardError, std::size_t maxBytes) {
  std::string* targets[2] = {standardOutput, standardError};
  bool more = false;
  std::vector<char> buffer(std::max<std::size_t>(maxBytes, 1));
  for (int stream = 0; stream < 2; ++stream) {
    std::FILE* file = process->files[stream];
    if (file == nullptr) continue;
    const int descriptor = ::fileno(file);
    ssize_t got;
    do {
      got = ::pread(descriptor, buffer.data(), buffer.size(),
                    static_cast<off_t>(process->taken[stream]));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) continue;
    targets[stream]->append(buffer.data(), static_cast<std::size_t>(got));
    process->taken[stream] += got;
    if (static_cast<std::size_t>(got) == buffer.size()) more = true;
  }
  return more;
}

void hostReleaseProcess(Subprocess* process) {
  if (process == nullptr) return;
  reap(process);
  // What a stopped program left running in its group ends with it.
  if (!process->reaped || process->stopped || process->ended) ::kill(-process->pid, SIGKILL);
  while (!process->reaped) {
    if (::waitpid(process->pid, nullptr, 0) >= 0 || errno != EINTR) process->reaped = true;
  }
  delete process;
}

int hostProcessorCount() {
#ifdef __linux__
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return CPU_COUNT(&allowed);
  }
#endif
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

namespace {

// How many descriptors are open now; a generous guess where they cannot
// be counted.
long openDescriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return 64;
  long count = 0;
  while (::readdir(directory) != nullptr) ++count;
  ::closedir(directory);
  return count;
}

}  // namespace

int hostProcessRoom() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMaxProcessesAtOnce;
  }
  // Each captured program holds two descriptors here; a few stay free for
  // the listings, input files and temporary files of the run.
  constexpr long kReserve = 16;
  const long room = (static_cast<long>(limit.rlim_cur) - openDescriptors() - kReserve) / 2;
  return static_cast<int>(std::clamp(room, 1L, static_cast<long>(kMaxProcessesAtOnce)));
}

int hostProcessId() { return static_cast<int>(::getpid()); }

bool hostProcessIsRunning(int pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
