// The host operations on Windows, through the ANSI (...A) calls.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/command-words.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/environment.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"
#include "host/registry.h"
#include "host/path-list.h"

namespace {

// Closes a kernel handle when it goes out of scope.
class HandleHolder {
 public:
  explicit HandleHolder(HANDLE handle = nullptr) : handle_(handle) {}
  ~HandleHolder() { reset(); }
  HandleHolder(const HandleHolder&) = delete;
  HandleHolder& operator=(const HandleHolder&) = delete;
  HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace

// ---- Environment ---------------------------------------------------------

bool hostGetEnv(const char* name, std::string* value) {
  value->clear();
  std::vector<char> buffer(256);
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD length = ::GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // A variable set to the empty text also gives 0, without this error.
      return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    if (length < buffer.size()) {
      value->assign(buffer.data(), length);
      return true;
    }
    buffer.resize(length);  // length counts the terminator here
  }
}

namespace {

// A file or a directory of that name exists.
bool pathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Looks for fileName in each element of PATH, leaving the current
// directory out. Empty when no element holds it.
std::string searchPathElements(const std::string& fileName) {
  std::string list;
  if (!hostGetEnv("PATH", &list)) return std::string();
  for (const std::string& directory : pathListDirectories(list)) {
    std::string candidate = directory + fileName;
    if (candidate.size() > kMaxPathLength) continue;
    if (pathExists(candidate)) return candidate;
  }
  return std::string();
}

}  // namespace

std::string hostSearchPath(const std::string& fileName) {
  if (fileName.empty()) return std::string();
  if (pathExists(fileName)) {
    std::vector<char> full(MAX_PATH + 1);
    DWORD length = ::GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(full.size()),
                                      full.data(), nullptr);
    if (length >= full.size()) {
      full.resize(length);
      length = ::GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                  nullptr);
    }
    if (length > 0 && length < full.size()) return std::string(full.data(), length);
    return fileName;
  }
  return searchPathElements(fileName);
}

// ---- Directory search ----------------------------------------------------

struct DirSearch {
  HANDLE handle;
};

namespace {

void fillEntry(const WIN32_FIND_DATAA& data, FileEntry* entry) {
  // An entry with nothing but the normal-file flag reads as no flags.
  entry->attributes = data.dwFileAttributes == FILE_ATTRIBUTE_NORMAL ? 0 : data.dwFileAttributes;
  entry->name = data.cFileName;
}

}  // namespace

namespace {

// The host's text for an error code, without its closing period and line
// end, followed by the code.
std::string errorText(DWORD error) {
  char buffer[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.' ||
                           text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "host error";
  return text + " (error " + std::to_string(error) + ")";
}

// The failures of a search that mean that nothing of that name exists:
// none matches, or the directory (or its drive or share) does not exist.
bool meansNothingThere(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}

}  // namespace

DirSearch* hostFindFirst(const std::string& pattern, FileEntry* first, std::string* readError) {
  if (readError != nullptr) readError->clear();
  WIN32_FIND_DATAA data;
  HANDLE handle = ::FindFirstFileA(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (readError != nullptr && !meansNothingThere(error)) *readError = errorText(error);
    return nullptr;
  }
  *first = FileEntry();
  fillEntry(data, first);
  return new DirSearch{handle};
}

bool hostFindNext(DirSearch* search, FileEntry* next) {
  if (search == nullptr) return false;
  WIN32_FIND_DATAA data;
  if (!::FindNextFileA(search->handle, &data)) return false;
  *next = FileEntry();
  fillEntry(data, next);
  return true;
}

void hostFindClose(DirSearch* search) {
  if (search == nullptr) return;
  ::FindClose(search->handle);
  delete search;
}

bool hostFindExact(const std::string& path, FileEntry* entry) {
  // No Windows name holds a wildcard, so such a path names no entry; the
  // search below would otherwise take it as a pattern.
  if (path.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAA data;
  HANDLE handle = ::FindFirstFileA(path.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::FindClose(handle);
  *entry = FileEntry();
  fillEntry(data, entry);
  return true;
}

// ---- Directories and files -----------------------------------------------

MakeDirectoryResult hostMakeDirectory(const std::string& path) {
  if (::CreateDirectoryA(path.c_str(), nullptr)) return MakeDirectoryResult::Created;
  switch (::GetLastError()) {
    case ERROR_FILE_EXISTS:     // 80
    case ERROR_ALREADY_EXISTS:  // 183
      return MakeDirectoryResult::AlreadyExists;
    case ERROR_FILE_NOT_FOUND:     // 2
    case ERROR_PATH_NOT_FOUND:     // 3
    case ERROR_INVALID_DRIVE:      // 15
    case ERROR_BAD_NETPATH:        // 53
    case ERROR_BAD_NET_NAME:       // 67
    case ERROR_BAD_PATHNAME:       // 161
    case ERROR_FILENAME_EXCED_RANGE:  // 206
      return MakeDirectoryResult::PathNotFound;
    default:
      return MakeDirectoryResult::OtherFailure;
  }
}

bool hostRenameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool hostRemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool hostIsEmptyFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 &&
         data.nFileSizeLow == 0;
}

namespace {

// The identity of what an open handle names, and whether it is a
// directory; false when it cannot be read.
bool identityOf(HANDLE handle, FileIdentity* identity, bool* isDirectory) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return false;
  *isDirectory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                    information.nFileIndexLow;
  return true;
}

// Opens an entry for its identity only: no access right is asked, and
// directories need backup semantics.
HANDLE openForIdentity(const std::string& path) {
  return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool hostFileIdentity(const std::string& path, FileIdentity* identity) {
  if (path.empty()) return false;
  HandleHolder handle(openForIdentity(path));
  bool isDirectory = false;
  return handle.get() != INVALID_HANDLE_VALUE && identityOf(handle.get(), identity, &isDirectory);
}

namespace {

bool equalsUpper(const std::string& text, const char* upper) {
  if (text.size() != std::strlen(upper)) return false;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$ name devices
// whatever follows the first dot, and with blanks before it.
bool isDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equalsUpper(base, device)) return true;
  }
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    const std::string stem = base.substr(0, 3);
    return equalsUpper(stem, "COM") || equalsUpper(stem, "LPT");
  }
  return false;
}

}  // namespace

ListedName hostClassifyListedName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(kDirSeparators) != std::string::npos) {
    return ListedName::NotAName;
  }
  return isDeviceName(name) ? ListedName::DeviceName : ListedName::Usable;
}

bool hostDirectoryIdentity(const std::string& directory, FileIdentity* identity) {
  std::string target = directory.empty() ? "." : directory;
  // "c:\dir\" names the directory "c:\dir"; "c:\" and "\" stay roots.
  if (target.size() > 1 && target.back() == '\\' && target[target.size() - 2] != ':') {
    target.pop_back();
  }
  HandleHolder handle(openForIdentity(target));
  bool isDirectory = false;
  return handle.get() != INVALID_HANDLE_VALUE && identityOf(handle.get(), identity, &isDirectory) &&
         isDirectory;
}

// ---- Reading input files --------------------------------------------------

struct InputFile {
  HANDLE handle;
  std::uint64_t size;
};

OpenInputResult hostOpenInputFile(const std::string& path, InputFile** file) {
  // Others may read, write or delete meanwhile, as with the C library's
  // fopen. A pipe or device opens without waiting; its type refuses it.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A directory cannot be opened this way, but is there all the same.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? OpenInputResult::NotARegularFile
               : OpenInputResult::CannotOpen;
  }
  LARGE_INTEGER size;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) {
    ::CloseHandle(handle);
    return OpenInputResult::NotARegularFile;
  }
  *file = new InputFile{handle, static_cast<std::uint64_t>(size.QuadPart)};
  return OpenInputResult::Opened;
}

std::size_t hostReadInputFile(InputFile* file, std::uint64_t offset, void* buffer,
                              std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = offset + done;
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = size - done;
    const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(file->handle, static_cast<char*>(buffer) + done, want, &got, &place) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

std::uint64_t hostInputFileSize(const InputFile* file) { return file->size; }

void hostCloseInputFile(InputFile* file) {
  if (file == nullptr) return;
  ::CloseHandle(file->handle);
  delete file;
}

// ---- Registry (read only) ------------------------------------------------

struct RegistryKey {
  HKEY handle;
  REGSAM viewFlag;  // 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY; kept for subkeys
};

namespace {

RegistryKey* openKey(HKEY parent, const std::string& path, REGSAM viewFlag) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ | viewFlag, &handle) != ERROR_SUCCESS) {
    return nullptr;
  }
  return new RegistryKey{handle, viewFlag};
}

REGSAM viewFlagOf(RegistryView view) {
  switch (view) {
    case RegistryView::Only32Bit:
      return KEY_WOW64_32KEY;
    case RegistryView::Only64Bit:
      return KEY_WOW64_64KEY;
    case RegistryView::Default:
      break;
  }
  return 0;
}

}  // namespace

RegistryKey* hostRegistryOpen(RegistryHive hive, const std::string& keyPath, RegistryView view) {
  return openKey(hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT,
                 keyPath, viewFlagOf(view));
}

RegistryKey* hostRegistryOpenSubkey(RegistryKey* key, const std::string& name) {
  if (key == nullptr) return nullptr;
  return openKey(key->handle, name, key->viewFlag);
}

long hostRegistryEnumSubkey(RegistryKey* key, std::uint32_t index, std::string* name) {
  if (key == nullptr) return kRegistryNoMoreItems;
  char buffer[513];
  DWORD length = sizeof buffer;
  LONG result =
      ::RegEnumKeyExA(key->handle, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
  if (result != ERROR_SUCCESS) return result;
  if (length >= sizeof buffer) return ERROR_MORE_DATA;
  name->assign(buffer, length);
  return 0;
}

bool hostRegistryQueryText(RegistryKey* key, const char* valueName, std::size_t capacity,
                           std::string* value) {
  if (key == nullptr || capacity == 0 || capacity > MAXDWORD) return false;
  std::vector<char> buffer(capacity);
  DWORD size = static_cast<DWORD>(capacity);
  if (::RegQueryValueExA(key->handle, valueName, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
    return false;
  }
  // The stored bytes need not end with a terminator: the text ends at the
  // first one, and must leave room for it.
  std::size_t stored = size < capacity ? size : capacity;
  std::size_t length = 0;
  while (length < stored && buffer[length] != '\0') ++length;
  if (length >= capacity) return false;
  value->assign(buffer.data(), length);
  return true;
}

void hostRegistryClose(RegistryKey* key) {
  if (key == nullptr) return;
  ::RegCloseKey(key->handle);
  delete key;
}

// ---- Running commands ----------------------------------------------------

namespace {

// Set by the console's Ctrl-C or Ctrl-Break while a command runs.
HANDLE stopRequested = nullptr;

BOOL WINAPI noteStopRequest(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (stopRequested != nullptr) ::SetEvent(stopRequested);
  // The program goes on until the command has ended, then ends the run.
  return TRUE;
}

// How long a command may take to end after a stop request, before its job
// is ended.
constexpr DWORD kStopGraceMilliseconds = 5000;

// Catches the console's stop requests for the life of the object.
class StopRequestCatcher {
 public:
  StopRequestCatcher() {
    if (stopRequested == nullptr) stopRequested = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopRequested != nullptr) ::ResetEvent(stopRequested);
    ::SetConsoleCtrlHandler(noteStopRequest, TRUE);
  }
  ~StopRequestCatcher() { ::SetConsoleCtrlHandler(noteStopRequest, FALSE); }
  StopRequestCatcher(const StopRequestCatcher&) = delete;
  StopRequestCatcher& operator=(const StopRequestCatcher&) = delete;
};

// A job whose processes all end when its last handle is closed, which the
// system does when this program ends in any way.
HANDLE makeKillOnCloseJob() {
  HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Starts interpreter with "/c" and the command text, as cmd expects its
// command line: the program quoted, the text unchanged, in a job that ends
// with this program. Returns true and sets *status to the exit code once
// it ends, or to kInterruptedStatus when a stop request came meanwhile (the
// job is then ended if it has not ended within the grace time); false,
// with *error set, when it cannot be started.
bool runInterpreter(const std::string& interpreter, const std::string& commandText, int* status,
                    DWORD* error) {
  std::string line = "\"" + interpreter + "\" /c " + commandText;
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  StopRequestCatcher catcher;
  HandleHolder job(makeKillOnCloseJob());
  // Inherited handles give the interpreter this program's standard streams.
  // It starts suspended, so that it is in the job before it starts anything.
  if (!::CreateProcessA(interpreter.c_str(), writable.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
    *error = ::GetLastError();
    return false;
  }
  HandleHolder processHandle(process.hProcess);
  HandleHolder threadHandle(process.hThread);
  // Where the job cannot be had (a job of this program's own that allows no
  // other, on older systems), the command runs without it.
  const bool inJob = job.get() != nullptr && ::AssignProcessToJobObject(job.get(), process.hProcess);
  ::ResumeThread(process.hThread);

  HANDLE waited[] = {process.hProcess, stopRequested};
  const DWORD count = stopRequested != nullptr ? 2 : 1;
  if (::WaitForMultipleObjects(count, waited, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    // The converter has had the console's request too; it is given time to
    // end on its own before its job is ended.
    if (::WaitForSingleObject(process.hProcess, kStopGraceMilliseconds) != WAIT_OBJECT_0) {
      if (inJob) {
        ::TerminateJobObject(job.get(), 1);
      } else {
        ::TerminateProcess(process.hProcess, 1);
      }
      ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    *status = kInterruptedStatus;
    return true;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.hProcess, &code)) code = static_cast<DWORD>(-1);
  *status = static_cast<int>(code);
  // A request that came as the command ended still ends the run.
  if (stopRequested != nullptr && ::WaitForSingleObject(stopRequested, 0) == WAIT_OBJECT_0) {
    *status = kInterruptedStatus;
  }
  return true;
}

std::string cannotStartText(const std::string& interpreter, DWORD error) {
  return "Cannot start " + interpreter + ": CreateProcessA failed with error " +
         std::to_string(static_cast<unsigned long>(error));
}

// The variables that cmd.exe makes up itself, set in no environment.
bool isInterpreterVariable(const std::string& name) {
  static const char* const kNames[] = {
      "CD", "DATE", "TIME", "RANDOM", "ERRORLEVEL", "CMDEXTVERSION", "CMDCMDLINE",
      "HIGHESTNUMANODENUMBER", "__APPDIR__", "__CD__",
  };
  for (const char* known : kNames) {
    if (name.size() != std::strlen(known)) continue;
    bool same = true;
    for (std::string::size_type i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == known[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

namespace {

// Finds a %NAME% (or %NAME:...%) in text that cmd.exe would replace, even
// between double quotes: NAME is set, is one of cmd's own variables, or
// begins with "=" as cmd's hidden ones (=ExitCode, =C:) do. A "%" that
// starts no such reference stays, and the next one may start another, so
// every "%" is tried as a start. Gives the reference in *reference.
bool findReplacedReference(const std::string& text, std::string* reference) {
  for (std::string::size_type open = text.find('%'); open != std::string::npos;
       open = text.find('%', open + 1)) {
    std::string::size_type close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    name = name.substr(0, name.find(':'));
    if (name.empty()) continue;
    std::string value;
    if (name[0] == '=' || hostGetEnv(name.c_str(), &value) || isInterpreterVariable(name)) {
      *reference = text.substr(open, close - open + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

bool hostCanBeQuoted(const std::string& text) {
  if (text.find('"') != std::string::npos || (!text.empty() && text.back() == '\\')) {
    return false;
  }
  std::string reference;
  return !findReplacedReference(text, &reference);
}

bool hostInterpreterText(const std::string& commandText, std::string* interpreterText,
                         std::string* problem) {
  problem->clear();
  std::string reference;
  if (findReplacedReference(commandText, &reference)) {
    *problem = "cmd.exe would replace " + reference + " in it";
    return false;
  }
  if (commandText.find_first_of("\r\n") != std::string::npos) {
    *problem = "it holds a line break, at which cmd.exe would end it";
    return false;
  }
  *interpreterText = caretEscapedForInterpreter(commandText);
  return true;
}

int hostRunCommand(const std::string& commandText, std::string* errorText) {
  std::fflush(stdout);
  errorText->clear();
  int status = 0;
  DWORD error = 0;
  std::string comspec;
  if (hostGetEnv("COMSPEC", &comspec) && !comspec.empty()) {
    if (runInterpreter(comspec, commandText, &status, &error)) return status;
    // A missing or refused interpreter falls back to cmd.exe; any other
    // failure to start it is reported.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != ERROR_ACCESS_DENIED) {
      *errorText = cannotStartText(comspec, error);
      return kCannotStartStatus;
    }
  }
  std::string fallback = searchPathElements("cmd.exe");
  if (fallback.empty()) {
    *errorText = "Cannot find the command interpreter cmd.exe along PATH";
    return kCannotStartStatus;
  }
  if (runInterpreter(fallback, commandText, &status, &error)) return status;
  *errorText = cannotStartText(fallback, error);
  return kCannotStartStatus;
}

namespace {

// The null device, opened so that a child process inherits it.
HANDLE openInheritableNull(DWORD access) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return ::CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string errorText(const char* what, DWORD error) {
  return std::string(what) + " failed with error " + std::to_string(error);
}

}  // namespace

bool hostCaptureOutput(const std::string& program, const std::vector<std::string>& arguments,
                       std::string* output, std::string* error) {
  output->clear();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readHandle = nullptr;
  HANDLE writeHandle = nullptr;
  if (!::CreatePipe(&readHandle, &writeHandle, &inherit, 0)) {
    *error = "cannot be started: " + errorText("CreatePipe", ::GetLastError());
    return false;
  }
  HandleHolder readEnd(readHandle);
  HandleHolder writeEnd(writeHandle);
  // Only the child's end is inherited.
  ::SetHandleInformation(readHandle, HANDLE_FLAG_INHERIT, 0);
  HandleHolder nullInput(openInheritableNull(GENERIC_READ));
  HandleHolder nullErrors(openInheritableNull(GENERIC_WRITE));

  // Quoted words, as programs split their command line; no argument holds
  // a double quote.
  std::string line = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    line += argument.find_first_of(" \t") == std::string::npos ? " " + argument
                                                              : " \"" + argument + "\"";
  }
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput.get();
  startup.hStdOutput = writeHandle;
  startup.hStdError = nullErrors.get();
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    *error = "cannot be started: " + errorText("CreateProcessA", ::GetLastError());
    return false;
  }
  HandleHolder processHandle(process.hProcess);
  HandleHolder threadHandle(process.hThread);
  // The child holds its own copy; the read ends when it closes it.
  writeEnd.reset();

  char buffer[4096];
  DWORD count = 0;
  while (::ReadFile(readHandle, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    std::size_t room = kCaptureCapacity - output->size();
    output->append(buffer, room < count ? room : count);
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.hProcess, &code)) {
    *error = errorText("GetExitCodeProcess", ::GetLastError());
    return false;
  }
  if (code == 0) return true;
  *error = "ended with status " + std::to_string(code);
  return false;
}

// ---- Running commands side by side ---------------------------------------

namespace {

// What one read of a pipe takes at most.
constexpr DWORD kReadChunk = 64 * 1024;

// Stop requests are caught from the first command started side by side
// to the end of the run.
bool catchingStopRequests = false;

// Reads one pipe with ReadFileEx, whose completion routine runs in this
// thread during an alertable wait. The OVERLAPPED comes first, so the
// routine finds the reader from it.
struct PipeReader {
  OVERLAPPED overlapped = {};
  HANDLE pipe = INVALID_HANDLE_VALUE;
  bool reading = false;
  bool atEnd = false;
  std::string pending;
  char buffer[kReadChunk];
};

VOID CALLBACK readCompleted(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
  PipeReader* reader = reinterpret_cast<PipeReader*>(overlapped);
  reader->reading = false;
  if (error != ERROR_SUCCESS) {
    // ERROR_BROKEN_PIPE: every writer has closed its end.
    reader->atEnd = true;
    return;
  }
  reader->pending.append(reader->buffer, bytes);
}

// Starts the next read unless one is under way or the caller has not yet
// taken what the last one brought, which bounds what is held.
void readOn(PipeReader* reader) {
  if (reader->reading || reader->atEnd || !reader->pending.empty()) return;
  reader->overlapped = OVERLAPPED();
  if (::ReadFileEx(reader->pipe, reader->buffer, kReadChunk, &reader->overlapped,
                   readCompleted)) {
    reader->reading = true;
  } else {
    reader->atEnd = true;
  }
}

// A pipe whose read end this process reads overlapped and whose write end,
// not inheritable, goes to one command. False when it cannot be made.
bool makePipe(PipeReader* reader, HANDLE* writeEnd) {
  static LONG counter = 0;
  char name[96];
  std::snprintf(name, sizeof name, "\\\\.\\pipe\\brovanta-%lu-%ld",
                static_cast<unsigned long>(::GetCurrentProcessId()),
                static_cast<long>(::InterlockedIncrement(&counter)));
  reader->pipe = ::CreateNamedPipeA(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, 1, kReadChunk, kReadChunk, 0,
                                    nullptr);
  if (reader->pipe == INVALID_HANDLE_VALUE) return false;
  *writeEnd = ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return *writeEnd != INVALID_HANDLE_VALUE;
}

}  // namespace

struct StartedCommand {
  HANDLE process = nullptr;
  HANDLE job = nullptr;  // nullptr when the system refused one
  bool processEnded = false;
  DWORD exitCode = 0;
  bool stopped = false;
  PipeReader readers[2];  // standard output, standard error
};

int hostProcessorCount() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask) &&
      processMask != 0) {
    int count = 0;
    for (; processMask != 0; processMask &= processMask - 1) ++count;
    return count;
  }
  SYSTEM_INFO information;
  ::GetSystemInfo(&information);
  return information.dwNumberOfProcessors > 0 ? static_cast<int>(information.dwNumberOfProcessors)
                                              : 1;
}

void hostCatchStopRequests() {
  if (catchingStopRequests) return;
  catchingStopRequests = true;
  if (stopRequested == nullptr) stopRequested = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(noteStopRequest, TRUE);
}

// The event stays set after a request that ended a command run one at a
// time, too.
bool hostStopRequested() {
  return stopRequested != nullptr && ::WaitForSingleObject(stopRequested, 0) == WAIT_OBJECT_0;
}

namespace {

bool hasEnded(const StartedCommand* command) {
  return command->processEnded && command->readers[0].atEnd && command->readers[1].atEnd;
}

bool isReady(const StartedCommand* command) {
  return !command->readers[0].pending.empty() || !command->readers[1].pending.empty() ||
         hasEnded(command);
}

void noteProcessEnd(StartedCommand* command) {
  if (command->processEnded || ::WaitForSingleObject(command->process, 0) != WAIT_OBJECT_0) return;
  command->processEnded = true;
  if (!::GetExitCodeProcess(command->process, &command->exitCode)) {
    command->exitCode = static_cast<DWORD>(-1);
  }
}

void endProcesses(StartedCommand* command) {
  if (command->job != nullptr) ::TerminateJobObject(command->job, 1);
  if (!command->processEnded) ::TerminateProcess(command->process, 1);
}

// Starts interpreter /c commandText with its standard output and error
// going to the pipes of *command, in a job that ends with everything the
// command starts. Returns ERROR_SUCCESS or the error of the start.
DWORD startWithPipes(const std::string& interpreter, const std::string& commandText,
                     StartedCommand* command) {
  HANDLE writeEnds[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  for (int stream = 0; stream < 2; ++stream) {
    if (!makePipe(&command->readers[stream], &writeEnds[stream])) {
      DWORD error = ::GetLastError();
      for (HANDLE end : writeEnds) {
        if (end != INVALID_HANDLE_VALUE) ::CloseHandle(end);
      }
      return error;
    }
  }
  std::string line = "\"" + interpreter + "\" /c " + commandText;
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnds[0];
  startup.hStdError = writeEnds[1];
  // Only this command may inherit the write ends; one kept by another
  // command would hold its pipe open after this one ended. Nothing else
  // starts a process meanwhile: the program has one thread.
  for (HANDLE end : writeEnds) ::SetHandleInformation(end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION process = {};
  BOOL started = ::CreateProcessA(interpreter.c_str(), writable.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
  DWORD error = started ? ERROR_SUCCESS : ::GetLastError();
  for (HANDLE end : writeEnds) ::CloseHandle(end);
  if (!started) return error;
  command->process = process.hProcess;
  // The converters end with the program, however it ends.
  command->job = makeKillOnCloseJob();
  if (command->job != nullptr && !::AssignProcessToJobObject(command->job, process.hProcess)) {
    ::CloseHandle(command->job);
    command->job = nullptr;
  }
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  return ERROR_SUCCESS;
}

void releaseReaders(StartedCommand* command) {
  for (PipeReader& reader : command->readers) {
    if (reader.pipe == INVALID_HANDLE_VALUE) continue;
    // The buffer must outlive a read under way: cancel it and let its
    // completion routine run.
    if (reader.reading) ::CancelIo(reader.pipe);
    while (reader.reading) ::SleepEx(50, TRUE);
    ::CloseHandle(reader.pipe);
    reader.pipe = INVALID_HANDLE_VALUE;
  }
}

}  // namespace

StartedCommand* hostStartCommand(const std::string& commandText, int* status,
                                 std::string* errorText) {
  hostCatchStopRequests();
  errorText->clear();
  *status = 0;
  std::string interpreter;
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (hostGetEnv("COMSPEC", &interpreter) && !interpreter.empty()) {
    StartedCommand* command = new StartedCommand;
    error = startWithPipes(interpreter, commandText, command);
    if (error == ERROR_SUCCESS) return command;
    releaseReaders(command);
    delete command;
    // A missing or refused interpreter falls back to cmd.exe; any other
    // failure to start it is reported.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != ERROR_ACCESS_DENIED) {
      *errorText = cannotStartText(interpreter, error);
      *status = kCannotStartStatus;
      return nullptr;
    }
  }
  interpreter = searchPathElements("cmd.exe");
  if (interpreter.empty()) {
    *errorText = "Cannot find the command interpreter cmd.exe along PATH";
    *status = kCannotStartStatus;
    return nullptr;
  }
  StartedCommand* command = new StartedCommand;
  error = startWithPipes(interpreter, commandText, command);
  if (error == ERROR_SUCCESS) return command;
  releaseReaders(command);
  delete command;
  *errorText = cannotStartText(interpreter, error);
  *status = kCannotStartStatus;
  return nullptr;
}

void hostWaitForCommands(StartedCommand* const* commands, int count) {
  std::vector<HANDLE> handles;
  while (true) {
    const bool stopping = hostStopRequested();
    bool ready = false;
    bool reading = false;
    handles.clear();
    // The stop event wakes the wait until the stop request is seen.
    if (!stopping && stopRequested != nullptr) handles.push_back(stopRequested);
    for (int i = 0; i < count; ++i) {
      StartedCommand* command = commands[i];
      noteProcessEnd(command);
      for (PipeReader& reader : command->readers) {
        readOn(&reader);
        reading = reading || reader.reading;
      }
      ready = ready || isReady(command) || (stopping && !command->stopped);
      if (!command->processEnded) handles.push_back(command->process);
    }
    if (ready) return;
    if (handles.empty()) {
      // Only reads are under way; their completion routines end the sleep.
      if (!reading) return;
      ::SleepEx(INFINITE, TRUE);
      continue;
    }
    // At most kMaxProcessesAtOnce processes and the stop event: 64 handles.
    ::WaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                               INFINITE, TRUE);
  }
}

void hostTakeCommandOutput(StartedCommand* command, std::string* standardOutput,
                           std::string* standardError) {
  standardOutput->append(command->readers[0].pending);
  standardError->append(command->readers[1].pending);
  command->readers[0].pending.clear();
  command->readers[1].pending.clear();
}

bool hostCommandEnded(StartedCommand* command, int* status) {
  noteProcessEnd(command);
  if (!hasEnded(command)) return false;
  *status = static_cast<int>(command->exitCode);
  return true;
}

void hostStopCommand(StartedCommand* command) {
  if (command->stopped) return;
  command->stopped = true;
  endProcesses(command);
}

void hostReleaseCommand(StartedCommand* command) {
  if (command == nullptr) return;
  noteProcessEnd(command);
  if (!hasEnded(command)) {
    endProcesses(command);
    ::WaitForSingleObject(command->process, INFINITE);
  }
  releaseReaders(command);
  if (command->job != nullptr) ::CloseHandle(command->job);
  ::CloseHandle(command->process);
  delete command;
}

void hostWriteBytes(std::FILE* stream, const char* data, std::size_t size) {
  std::fflush(stream);
  const int descriptor = _fileno(stream);
  const int mode = _setmode(descriptor, _O_BINARY);
  std::fwrite(data, 1, size, stream);
  std::fflush(stream);
  if (mode != -1) _setmode(descriptor, mode);
}

std::FILE* hostOpenTemporaryFile() {
  char directory[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  DWORD length = ::GetTempPathA(sizeof directory, directory);
  if (length == 0 || length > MAX_PATH) return nullptr;
  if (::GetTempFileNameA(directory, "brv", 0, path) == 0) return nullptr;
  // "D": the C runtime removes the file when it is closed.
  std::FILE* file = std::fopen(path, "w+bD");
  if (file == nullptr) ::DeleteFileA(path);
  return file;
}

// ---- Process end -----------------------------------------------------------

void hostExit(int status) {
  std::fflush(stdout);
  std::exit(status);
}
