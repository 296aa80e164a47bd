// The host operations on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/command-words.h"
#include "host/host.h"
#include "host/path-list.h"

extern char** environ;

bool hostGetEnv(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) {
    value->clear();
    return false;
  }
  *value = text;
  return true;
}

namespace {

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// As the built-in interpreter finds programs, and as POSIX shells do: a
// name with a separator is taken as it stands, a bare name along the list
// only. The current directory is not searched on its own, so a program
// that happens to lie there (in a tree being converted, say) is never
// taken for a converter, nor found where it could not then be run.
std::string hostSearchPath(const std::string& fileName) {
  if (fileName.empty()) return std::string();
  if (fileName.find('/') != std::string::npos) {
    if (!pathExists(fileName)) return std::string();
    if (fileName[0] == '/') return fileName;
    std::vector<char> cwd(kMaxPathLength + 1);
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
      std::string full = cwd.data();
      if (full.empty() || full.back() != '/') full += '/';
      return full + fileName;
    }
    return fileName;
  }
  std::string list;
  if (!hostGetEnv("PATH", &list)) return std::string();
  for (const std::string& directory : pathListDirectories(list)) {
    std::string candidate = directory + fileName;
    if (candidate.size() > kMaxPathLength) continue;
    if (pathExists(candidate)) return candidate;
  }
  return std::string();
}

// ---- Directory search ----------------------------------------------------

struct DirSearch {
  std::vector<FileEntry> entries;  // matching entries in byte order of names
  std::vector<FileEntry>::size_type next = 0;
};

namespace {

bool hasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

// "*" matches any run of characters, "?" exactly one; case is exact.
bool matchesPattern(const char* pattern, const char* name) {
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::uint32_t attributesOf(mode_t mode) {
  if (S_ISDIR(mode)) return kDirectoryAttribute;
  return S_ISREG(mode) ? 0 : kNotAFileAttribute;
}

void fillFromStat(const struct stat& st, FileEntry* entry) {
  entry->attributes = attributesOf(st.st_mode);
}

}  // namespace

bool hostFindExact(const std::string& path, FileEntry* entry) {
  struct stat st;
  // A link counts as the entry it leads to; a dangling link still exists.
  if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return false;
  *entry = FileEntry();
  fillFromStat(st, entry);
  std::string::size_type separator = path.rfind('/');
  entry->name = separator == std::string::npos ? path : path.substr(separator + 1);
  return true;
}

DirSearch* hostFindFirst(const std::string& pattern, FileEntry* first, std::string* readError) {
  if (readError != nullptr) readError->clear();
  std::string::size_type separator = pattern.rfind('/');
  std::string directory = separator == std::string::npos ? "." : pattern.substr(0, separator + 1);
  std::string namePattern = separator == std::string::npos ? pattern : pattern.substr(separator + 1);
  if (!hasWildcard(namePattern)) {
    FileEntry entry;
    if (!hostFindExact(pattern, &entry)) return nullptr;
    DirSearch* search = new DirSearch;
    search->entries.push_back(entry);
    return hostFindNext(search, first) ? search : (hostFindClose(search), nullptr);
  }
  bool everyEntry = namePattern == "*.*" || namePattern == "*";

  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    // A directory that does not exist is no read failure: nothing matches.
    if (readError != nullptr && errno != ENOENT && errno != ENOTDIR) {
      *readError = std::strerror(errno);
    }
    return nullptr;
  }
  DirSearch* search = new DirSearch;
  int dirFd = ::dirfd(dir);
  while (true) {
    errno = 0;
    struct dirent* item = ::readdir(dir);
    if (item == nullptr) {
      // An I/O error part way makes the whole listing unreliable.
      if (errno != 0) {
        if (readError != nullptr) *readError = std::strerror(errno);
        ::closedir(dir);
        delete search;
        return nullptr;
      }
      break;
    }
    if (!everyEntry && !matchesPattern(namePattern.c_str(), item->d_name)) continue;
    FileEntry entry;
    entry.name = item->d_name;
    switch (item->d_type) {
      case DT_DIR:
        entry.attributes = kDirectoryAttribute;
        break;
      case DT_REG:
        entry.attributes = 0;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // A dangling link is left to the converter, as a file.
        struct stat st;
        entry.attributes = ::fstatat(dirFd, item->d_name, &st, 0) == 0 ? attributesOf(st.st_mode)
                                                                        : 0;
        break;
      }
      default:
        entry.attributes = kNotAFileAttribute;
        break;
    }
    search->entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(search->entries.begin(), search->entries.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
  if (!hostFindNext(search, first)) {
    hostFindClose(search);
    return nullptr;
  }
  return search;
}

bool hostFindNext(DirSearch* search, FileEntry* next) {
  if (search == nullptr || search->next >= search->entries.size()) return false;
  *next = search->entries[search->next++];
  return true;
}

void hostFindClose(DirSearch* search) { delete search; }

// ---- Directories and files -----------------------------------------------

MakeDirectoryResult hostMakeDirectory(const std::string& path) {
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (::mkdir(target.c_str(), 0777) == 0) return MakeDirectoryResult::Created;
  switch (errno) {
    case EEXIST:
      return MakeDirectoryResult::AlreadyExists;
    case ENOENT:
    case ENOTDIR:
      return MakeDirectoryResult::PathNotFound;
    default:
      return MakeDirectoryResult::OtherFailure;
  }
}

bool hostRenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool hostRemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool hostIsEmptyFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool hostDirectoryIdentity(const std::string& directory, FileIdentity* identity) {
  struct stat st;
  if (::stat(directory.empty() ? "." : directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  identity->volume = static_cast<std::uint64_t>(st.st_dev);
  identity->index = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

// ---- Reading input files --------------------------------------------------

struct InputFile {
  int descriptor;
  std::uint64_t size;
};

OpenInputResult hostOpenInputFile(const std::string& path, InputFile** file) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return OpenInputResult::CannotOpen;
  struct stat st;
  if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(descriptor);
    return OpenInputResult::NotARegularFile;
  }
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  *file = new InputFile{descriptor, static_cast<std::uint64_t>(st.st_size)};
  return OpenInputResult::Opened;
}

std::size_t hostReadInputFile(InputFile* file, std::uint64_t offset, void* buffer,
                              std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t got = ::pread(file->descriptor, static_cast<char*>(buffer) + done, size - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::uint64_t hostInputFileSize(const InputFile* file) { return file->size; }

void hostCloseInputFile(InputFile* file) {
  if (file == nullptr) return;
  ::close(file->descriptor);
  delete file;
}

bool hostFileIdentity(const std::string& path, FileIdentity* identity) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  identity->volume = static_cast<std::uint64_t>(st.st_dev);
  identity->index = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

// POSIX names hold any byte but '/'; no name is a device.
ListedName hostClassifyListedName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return ListedName::NotAName;
  }
  return ListedName::Usable;
}

// ---- Registry: none on POSIX ---------------------------------------------

RegistryKey* hostRegistryOpen(RegistryHive, const std::string&, RegistryView) { return nullptr; }
RegistryKey* hostRegistryOpenSubkey(RegistryKey*, const std::string&) { return nullptr; }
long hostRegistryEnumSubkey(RegistryKey*, std::uint32_t, std::string*) {
  return kRegistryNoMoreItems;
}
bool hostRegistryQueryText(RegistryKey*, const char*, std::size_t, std::string*) { return false; }
void hostRegistryClose(RegistryKey*) {}

// ---- Running commands ----------------------------------------------------

namespace {

// Status of a program that could not be found or started, as shells give.
constexpr int kNotFoundStatus = 127;
constexpr int kNotExecutableStatus = 126;

// The requests to stop the program that a running command is given too.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The first stop request of the run, noted by a wait for one command or
// for several; 0 while none came.
volatile sig_atomic_t notedStopSignal = 0;
// How long a command may take to end after the stop request was passed on,
// before its process group is killed.
constexpr time_t kStopGraceSeconds = 5;

// Blocks SIGCHLD and the stop signals that are not ignored, so that the
// wait for a command can take them one by one; restores the mask when it
// goes out of scope.
class StopSignalBlock {
 public:
  StopSignalBlock() {
    sigemptyset(&waited_);
    sigaddset(&waited_, SIGCHLD);
    for (int signal : kStopSignals) {
      // An ignored signal stays ignored, as it would for the program alone.
      struct sigaction current;
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        sigaddset(&waited_, signal);
      }
    }
    ::sigprocmask(SIG_BLOCK, &waited_, &original_);
  }
  ~StopSignalBlock() { ::sigprocmask(SIG_SETMASK, &original_, nullptr); }
  StopSignalBlock(const StopSignalBlock&) = delete;
  StopSignalBlock& operator=(const StopSignalBlock&) = delete;
  const sigset_t& waited() const { return waited_; }
  const sigset_t& original() const { return original_; }

 private:
  sigset_t waited_;
  sigset_t original_;
};

// Waits for the process group led by pid to end its leader, passing the
// first stop request on to the whole group, and killing the group when it
// has not ended kStopGraceSeconds later. Returns the wait status, or -errno
// when the wait fails; *stopSignal gets the request, 0 when none came.
int waitForGroupLeader(pid_t pid, const sigset_t& waited, int* stopSignal) {
  *stopSignal = 0;
  bool killed = false;
  while (true) {
    int status = 0;
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return -errno;
    siginfo_t info;
    int received;
    if (*stopSignal == 0 || killed) {
      received = ::sigwaitinfo(&waited, &info);
    } else {
      const struct timespec grace = {kStopGraceSeconds, 0};
      received = ::sigtimedwait(&waited, &info, &grace);
      if (received < 0 && errno == EAGAIN) {
        ::kill(-pid, SIGKILL);
        killed = true;
        continue;
      }
    }
    if (received < 0 || received == SIGCHLD) continue;
    if (*stopSignal == 0) {
      *stopSignal = received;
      ::kill(-pid, received);
    }
  }
}

// Starts argv[0] (a path) with argv, in a process group of its own, and
// waits for it. Returns its exit status, 128 + N when signal N ended it, or
// errno's negation when it could not be started (or waited for);
// *interrupted tells whether a stop request came meanwhile.
int spawnAndWait(const std::vector<std::string>& words, bool searchPath, bool* interrupted) {
  *interrupted = false;
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  StopSignalBlock block;
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return -ENOMEM;
  // The command gets this program's signal mask, not the block.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setsigmask(&attributes, &block.original());
  pid_t pid;
  int error = searchPath
                  ? ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ)
                  : ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return -error;
  int stopSignal = 0;
  int status = waitForGroupLeader(pid, block.waited(), &stopSignal);
  *interrupted = stopSignal != 0;
  if (*interrupted && notedStopSignal == 0) notedStopSignal = stopSignal;
  if (status < 0) return status;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kNotFoundStatus;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program named by a command word: the word itself when it holds a
// separator, else the first executable of that name along PATH (the
// current directory only when PATH names it). Empty when none.
std::string findProgram(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  std::string list;
  hostGetEnv("PATH", &list);
  for (const std::string& directory : pathListDirectories(list)) {
    if (isExecutableFile(directory + word)) return directory + word;
  }
  return std::string();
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

// The built-in interpreter: the program runs directly, so no shell ever
// reads a file name.
int runWithoutShell(const std::string& commandText, std::string* error) {
  std::vector<std::string> words;
  int status = 0;
  if (!builtInCommandWords(commandText, &words, &status, error)) return status;
  bool interrupted = false;
  status = spawnAndWait(words, false, &interrupted);
  if (interrupted) return kInterruptedStatus;
  return status < 0 ? cannotStart(words.front(), status, error) : status;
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

int hostRunCommand(const std::string& commandText, std::string* error) {
  std::fflush(stdout);
  error->clear();
  std::string comspec;
  if (hostGetEnv("COMSPEC", &comspec) && !comspec.empty()) {
    bool interrupted = false;
    int status = spawnAndWait({comspec, "/c", commandText}, true, &interrupted);
    if (interrupted) return kInterruptedStatus;
    if (status >= 0) return status;
    // A missing or refused interpreter falls back, as on Windows.
    if (status != -ENOENT && status != -EACCES) {
      *error = "Cannot start " + comspec + ": " + std::strerror(-status);
      return kCannotStartStatus;
    }
  }
  return runWithoutShell(commandText, error);
}

namespace {

// Closes a descriptor when it goes out of scope.
class DescriptorHolder {
 public:
  explicit DescriptorHolder(int fd = -1) : fd_(fd) {}
  ~DescriptorHolder() { reset(); }
  DescriptorHolder(const DescriptorHolder&) = delete;
  DescriptorHolder& operator=(const DescriptorHolder&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Releases the spawn file actions when they go out of scope.
struct SpawnActions {
  SpawnActions() { ok = ::posix_spawn_file_actions_init(&actions) == 0; }
  ~SpawnActions() {
    if (ok) ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t actions;
  bool ok = false;
};

}  // namespace

bool hostCaptureOutput(const std::string& program, const std::vector<std::string>& arguments,
                       std::string* output, std::string* error) {
  output->clear();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    *error = std::string("cannot be started: ") + std::strerror(errno);
    return false;
  }
  DescriptorHolder readEnd(ends[0]);
  DescriptorHolder writeEnd(ends[1]);

  SpawnActions spawn;
  if (!spawn.ok ||
      ::posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.get(), 1) != 0 ||
      ::posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0) != 0) {
    *error = "cannot be started: out of memory";
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int spawnError =
      ::posix_spawnp(&pid, argv[0], &spawn.actions, nullptr, argv.data(), environ);
  writeEnd.reset();  // the child holds its own copy; EOF comes when it ends
  if (spawnError != 0) {
    *error = std::string("cannot be started: ") + std::strerror(spawnError);
    return false;
  }

  char buffer[4096];
  while (true) {
    ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::size_t room = kCaptureCapacity - output->size();
    output->append(buffer, std::min(room, static_cast<std::size_t>(count)));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("cannot be waited for: ") + std::strerror(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  int code = WIFEXITED(status) ? WEXITSTATUS(status)
                               : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : kNotFoundStatus;
  *error = "ended with status " + std::to_string(code);
  return false;
}

// ---- Running commands side by side ---------------------------------------

namespace {

// How long a stopped command may take to end before its group is killed.
constexpr long kStopGraceMilliseconds = kStopGraceSeconds * 1000L;
// What one wait reads from one stream at most.
constexpr std::size_t kReadChunk = 64 * 1024;

bool catchingStopRequests = false;
// SIGCHLD and the stop signals that are caught. They stay blocked outside
// the waits, which unblock them, so none arrives unseen between a test and
// the wait.
sigset_t caughtSignals;
// The mask the program had before; every command starts with it.
sigset_t originalSignalMask;

extern "C" void noteStopRequest(int signal) {
  if (notedStopSignal == 0) notedStopSignal = signal;
}

// Only there to make a wait return when a command ends.
extern "C" void noteChildEnded(int) {}

long long nowMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

struct StartedCommand {
  pid_t pid = -1;
  // Read ends of standard output and standard error; -1 once at their end.
  int streams[2] = {-1, -1};
  std::string pending[2];
  bool reaped = false;
  int waitStatus = 0;
  long long killAt = -1;  // when a stopped command is killed; -1: not stopped
};

int hostProcessorCount() {
#ifdef __linux__
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return CPU_COUNT(&allowed);
  }
#endif
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

void hostCatchStopRequests() {
  if (catchingStopRequests) return;
  catchingStopRequests = true;
  sigemptyset(&caughtSignals);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = noteChildEnded;
  ::sigaction(SIGCHLD, &action, nullptr);
  sigaddset(&caughtSignals, SIGCHLD);
  for (int signal : kStopSignals) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    action.sa_handler = noteStopRequest;
    ::sigaction(signal, &action, nullptr);
    sigaddset(&caughtSignals, signal);
  }
  ::sigprocmask(SIG_BLOCK, &caughtSignals, &originalSignalMask);
}

bool hostStopRequested() {
  if (notedStopSignal != 0 || !catchingStopRequests) return notedStopSignal != 0;
  // A request that came while the signals are blocked waits to be seen.
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal : kStopSignals) {
    if (sigismember(&caughtSignals, signal) && sigismember(&pending, signal)) {
      notedStopSignal = signal;
      return true;
    }
  }
  return false;
}

namespace {

// Starts words (words[0] looked up along PATH when searchPath is set) in a
// process group of its own, with standard output and standard error going
// to pipes that *command keeps. Returns 0, or errno's negation.
int spawnWithPipes(const std::vector<std::string>& words, bool searchPath,
                   StartedCommand* command) {
  int pipes[2][2];
  // Close-on-exec, so that no other command holds a pipe open.
  if (::pipe2(pipes[0], O_CLOEXEC) != 0) return -errno;
  if (::pipe2(pipes[1], O_CLOEXEC) != 0) {
    int error = errno;
    ::close(pipes[0][0]);
    ::close(pipes[0][1]);
    return -error;
  }
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipes[0][1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, pipes[1][1], STDERR_FILENO);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setsigmask(&attributes, &originalSignalMask);
  pid_t pid = -1;
  int error = searchPath
                  ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                  : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(pipes[0][1]);
  ::close(pipes[1][1]);
  if (error != 0) {
    ::close(pipes[0][0]);
    ::close(pipes[1][0]);
    return -error;
  }
  command->pid = pid;
  for (int stream = 0; stream < 2; ++stream) {
    command->streams[stream] = pipes[stream][0];
    ::fcntl(pipes[stream][0], F_SETFL, ::fcntl(pipes[stream][0], F_GETFL) | O_NONBLOCK);
  }
  return 0;
}

bool hasEnded(const StartedCommand* command) {
  return command->reaped && command->streams[0] < 0 && command->streams[1] < 0;
}

bool isReady(const StartedCommand* command) {
  return !command->pending[0].empty() || !command->pending[1].empty() || hasEnded(command);
}

// Reads what one stream holds, up to kReadChunk; closes it at its end.
void readStream(StartedCommand* command, int stream) {
  char buffer[kReadChunk];
  ssize_t got = ::read(command->streams[stream], buffer, sizeof buffer);
  if (got > 0) {
    command->pending[stream].append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    ::close(command->streams[stream]);
    command->streams[stream] = -1;
  }
}

void reap(StartedCommand* command) {
  if (command->reaped) return;
  int status = 0;
  if (::waitpid(command->pid, &status, WNOHANG) == command->pid) {
    command->reaped = true;
    command->waitStatus = status;
  }
}

}  // namespace

StartedCommand* hostStartCommand(const std::string& commandText, int* status,
                                 std::string* error) {
  hostCatchStopRequests();
  error->clear();
  *status = 0;
  StartedCommand* command = new StartedCommand;
  std::string comspec;
  if (hostGetEnv("COMSPEC", &comspec) && !comspec.empty()) {
    int result = spawnWithPipes({comspec, "/c", commandText}, true, command);
    if (result == 0) return command;
    // A missing or refused interpreter falls back, as on Windows.
    if (result != -ENOENT && result != -EACCES) {
      *error = "Cannot start " + comspec + ": " + std::strerror(-result);
      *status = kCannotStartStatus;
      delete command;
      return nullptr;
    }
  }
  std::vector<std::string> words;
  if (builtInCommandWords(commandText, &words, status, error)) {
    int result = spawnWithPipes(words, false, command);
    if (result == 0) return command;
    *status = cannotStart(words.front(), result, error);
  }
  delete command;
  return nullptr;
}

void hostWaitForCommands(StartedCommand* const* commands, int count) {
  std::vector<struct pollfd> polled;
  std::vector<std::pair<StartedCommand*, int>> owners;
  while (true) {
    // A stop request wakes the caller until every command has been stopped.
    const bool stopping = hostStopRequested();
    bool ready = false;
    long long nextKill = -1;
    const long long now = nowMilliseconds();
    for (int i = 0; i < count; ++i) {
      StartedCommand* command = commands[i];
      reap(command);
      if (command->killAt >= 0 && !hasEnded(command)) {
        if (now >= command->killAt) {
          ::kill(-command->pid, SIGKILL);
        } else if (nextKill < 0 || command->killAt < nextKill) {
          nextKill = command->killAt;
        }
      }
      ready = ready || isReady(command) || (stopping && command->killAt < 0);
    }
    if (ready) return;

    polled.clear();
    owners.clear();
    for (int i = 0; i < count; ++i) {
      for (int stream = 0; stream < 2; ++stream) {
        if (commands[i]->streams[stream] < 0) continue;
        polled.push_back({commands[i]->streams[stream], POLLIN, 0});
        owners.emplace_back(commands[i], stream);
      }
    }
    struct timespec timeout;
    if (nextKill >= 0) {
      const long long wait = nextKill - now;
      timeout.tv_sec = static_cast<time_t>(wait / 1000);
      timeout.tv_nsec = static_cast<long>(wait % 1000) * 1000000;
    }
    // The caught signals are unblocked during the wait alone.
    int result = ::ppoll(polled.data(), polled.size(), nextKill >= 0 ? &timeout : nullptr,
                         &originalSignalMask);
    if (result <= 0) continue;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents != 0) readStream(owners[i].first, owners[i].second);
    }
  }
}

void hostTakeCommandOutput(StartedCommand* command, std::string* standardOutput,
                           std::string* standardError) {
  standardOutput->append(command->pending[0]);
  standardError->append(command->pending[1]);
  command->pending[0].clear();
  command->pending[1].clear();
}

bool hostCommandEnded(StartedCommand* command, int* status) {
  reap(command);
  if (!hasEnded(command)) return false;
  const int waitStatus = command->waitStatus;
  *status = WIFEXITED(waitStatus)   ? WEXITSTATUS(waitStatus)
            : WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus)
                                      : kNotFoundStatus;
  return true;
}

void hostStopCommand(StartedCommand* command) {
  if (command->killAt >= 0 || hasEnded(command)) return;
  hostStopRequested();
  // Its group may outlive it, holding the pipes open.
  ::kill(-command->pid, notedStopSignal != 0 ? static_cast<int>(notedStopSignal) : SIGTERM);
  command->killAt = nowMilliseconds() + kStopGraceMilliseconds;
}

void hostReleaseCommand(StartedCommand* command) {
  if (command == nullptr) return;
  if (!hasEnded(command)) ::kill(-command->pid, SIGKILL);
  for (int& stream : command->streams) {
    if (stream >= 0) ::close(stream);
  }
  while (!command->reaped && ::waitpid(command->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  delete command;
}

void hostWriteBytes(std::FILE* stream, const char* data, std::size_t size) {
  std::fwrite(data, 1, size, stream);
  std::fflush(stream);
}

std::FILE* hostOpenTemporaryFile() { return std::tmpfile(); }

void hostExit(int status) {
  std::fflush(stdout);
  std::exit(status);
}
