// SPDX-License-Identifier: Apache-2.0
// Starting programs and waiting for them, through the ANSI (...A) calls.
// Every program runs in a job of its own, which ends with this program.
#include "host/processes.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/ascii-fold.h"
#include "host/command-words.h"
#include "host/console.h"
#include "host/environment.h"
#include "host/kernel-handle-win32.h"
#include "host/path-list.h"
#include "host/stop-event-win32.h"
#include "host/temporary-file-win32.h"

// ---- Command texts ----------------------------------------------------------

namespace {

// The variables that cmd.exe makes up itself, set in no environment.
bool isInterpreterVariable(const std::string& name) {
  static const char* const kNames[] = {
      "CD",         "DATE",          "TIME",       "RANDOM",
      "ERRORLEVEL", "CMDEXTVERSION", "CMDCMDLINE", "HIGHESTNUMANODENUMBER",
      "__APPDIR__", "__CD__",
  };
  for (const char* known : kNames) {
    if (asciiEqualsFolded(name, known)) return true;
  }
  return false;
}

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

// ---- Processes ----------------------------------------------------------------

namespace {

// Status of a program that could not be found or started, as shells give.
constexpr int kNotFoundStatus = 127;
constexpr int kNotExecutableStatus = 126;

// How long a program that has had the console's stop request may take to
// end on its own before its job is ended; and how long an ended job may
// take to empty before it counts as empty all the same.
constexpr ULONGLONG kStopGraceMilliseconds = 5000;
// How often a wait looks again at a job being emptied, or for a stop
// request when there is no event to wake it.
constexpr DWORD kPollMilliseconds = 10;

}  // namespace

struct Subprocess {
  KernelHandle process;
  KernelHandle job;        // none where the system refused one
  KernelHandle output[2];  // Captured: this program's own handles for reading
                           // standard output and standard error
  bool exited = false;     // the process handle is signalled; exitCode is read
  DWORD exitCode = 0;
  bool stopped = false;    // hostStopProcess came before its end was reported
  bool ended = false;      // hostEndProcess came before its end was reported
  bool reported = false;   // hostProcessEnded has reported its end
  bool jobEnded = false;   // its job, or where it has none the process, is ended
  ULONGLONG endJobAt = 0;  // stopped: when its job is ended at the latest
  ULONGLONG giveUpAt = 0;  // job ended: when it counts as empty whatever it says
};

namespace {

// What can be started: a file, not a directory, of that name exists.
bool isFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string startFailure(const std::string& program, DWORD error) {
  return "Cannot start " + program + ": CreateProcessA failed with error " +
         std::to_string(static_cast<unsigned long>(error));
}

// A job whose processes all end when its last handle is closed, which the
// system does when this program ends in any way. nullptr when the system
// refuses one.
HANDLE makeKillOnCloseJob() {
  HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// The handles a Captured program gets as its standard streams: the null
// device and the temporary files, each inheritable, each opened for this
// one program. They are closed once it has started (or failed to).
struct CapturedStreams {
  KernelHandle input;
  KernelHandle output[2];
};

// Makes the temporary file for one stream of a Captured program: *reader,
// this program's handle, which reads it from the start and removes the
// file when closed, and *writer, the program's handle of the same file,
// inheritable and with a file position of its own, so that reading never
// moves where the program writes. Returns ERROR_SUCCESS or the failure.
DWORD makeCaptureFile(KernelHandle* reader, KernelHandle* writer,
                      const std::string& spareDirectory) {
  std::string path;
  const DWORD made = makeTemporaryFile(&path, spareDirectory);
  if (made != ERROR_SUCCESS) return made;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  reader->reset(::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!reader->valid()) {
    const DWORD error = ::GetLastError();
    ::DeleteFileA(path.c_str());
    return error;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  writer->reset(::CreateFileA(path.c_str(), GENERIC_WRITE, share, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr));
  // The reader's closing removes the file, this one's failure included.
  return writer->valid() ? ERROR_SUCCESS : ::GetLastError();
}

DWORD openCapturedStreams(Subprocess* process, CapturedStreams* streams,
                          const std::string& spareDirectory) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  streams->input.reset(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!streams->input.valid()) return ::GetLastError();
  for (int stream = 0; stream < 2; ++stream) {
    const DWORD error =
        makeCaptureFile(&process->output[stream], &streams->output[stream], spareDirectory);
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

// The list of the handles that a Captured program inherits, and nothing
// else: with handle inheritance on, every inheritable handle of this
// program would go to it, those of other programs' streams included.
class InheritedHandles {
 public:
  explicit InheritedHandles(const CapturedStreams& streams)
      : handles_{streams.input.get(), streams.output[0].get(), streams.output[1].get()} {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    LPPROC_THREAD_ATTRIBUTE_LIST list =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                     sizeof handles_, nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~InheritedHandles() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  // nullptr when the list could not be made.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  HANDLE handles_[3];  // read by the list until it is deleted
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts commandLine (application: the program file, or nullptr to have
// the first word looked for as the system does) into *process: in a job
// of its own, which it joins before it runs, with the console's streams
// (streams nullptr) or those of a Captured program. Returns ERROR_SUCCESS
// or the error of the start.
DWORD launch(const char* application, const std::string& commandLine,
             const CapturedStreams* streams, Subprocess* process) {
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back('\0');
  PROCESS_INFORMATION started = {};
  BOOL ok = FALSE;
  if (streams == nullptr) {
    // Inherited handles give the program this program's standard streams.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    ok = ::CreateProcessA(application, writable.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &started);
  } else {
    InheritedHandles inherited(*streams);
    if (inherited.get() == nullptr) return ::GetLastError();
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams->input.get();
    startup.StartupInfo.hStdOutput = streams->output[0].get();
    startup.StartupInfo.hStdError = streams->output[1].get();
    startup.lpAttributeList = inherited.get();
    ok = ::CreateProcessA(application, writable.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                          &startup.StartupInfo, &started);
  }
  if (!ok) return ::GetLastError();
  process->process.reset(started.hProcess);
  KernelHandle thread(started.hThread);
  // Where the job cannot be had (a job of this program's own that allows
  // no other, on older systems), the program runs without it.
  process->job.reset(makeKillOnCloseJob());
  if (process->job.valid() && !::AssignProcessToJobObject(process->job.get(), started.hProcess)) {
    process->job.reset();
  }
  ::ResumeThread(thread.get());
  return ERROR_SUCCESS;
}

// The program's own name and arguments as programs split their command
// line; none holds a double quote.
std::string programCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments) {
  std::string line = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    const bool plain = !argument.empty() && argument.find_first_of(" \t") == std::string::npos;
    line += plain ? " " + argument : " \"" + argument + "\"";
  }
  return line;
}

// True when interpreter names cmd.exe: its file name, without regard to
// case.
bool isCmd(const std::string& interpreter) {
  const std::string::size_type separator = interpreter.find_last_of("\\/");
  const std::string name =
      separator == std::string::npos ? interpreter : interpreter.substr(separator + 1);
  return asciiEqualsFolded(name, "cmd.exe");
}

// The command line that has interpreter run commandText: the program
// quoted, then "/c" and the text unchanged, as cmd expects it.
//
// cmd.exe also gets "/d /v:off" before "/c". A plain "cmd /c" first runs
// the AutoRun commands of the registry (under HKLM and HKCU, in
// Software\Microsoft\Command Processor): they would run before every
// converter, could print into its output, change the current directory
// that every relative path of the command is taken from, or take their
// time once per file. Nor can they help a converter: the converters are
// found and started with this program's own environment. "/d" skips them.
// And where the registry's DelayedExpansion is on, "cmd /c" reads !NAME!
// and drops a lone "!", so a file name or an option holding "!" would
// reach the converter changed, which no quoting prevents; "/v:off" turns
// that off for this one command. An interpreter of another name, which
// COMSPEC may give, gets "/c" alone: its switches may mean other things.
std::string interpreterCommandLine(const std::string& interpreter, const std::string& commandText) {
  return "\"" + interpreter + "\"" + (isCmd(interpreter) ? " /d /v:off" : "") + " /c " +
         commandText;
}

// Starts request into *process; false, with *failure filled, when it
// cannot be started.
bool start(const ProcessRequest& request, const CapturedStreams* streams, Subprocess* process,
           ProcessEnd* failure) {
  failure->kind = ProcessEndKind::NotStarted;
  if (!request.program.empty()) {
    const DWORD error =
        launch(nullptr, programCommandLine(request.program, request.arguments), streams, process);
    if (error == ERROR_SUCCESS) return true;
    failure->exitCode = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                            ? kNotFoundStatus
                            : kNotExecutableStatus;
    failure->error = startFailure(request.program, error);
    return false;
  }
  failure->exitCode = kCannotStartStatus;
  std::string comspec;
  if (hostGetEnv("COMSPEC", &comspec) && !comspec.empty()) {
    const DWORD error =
        launch(comspec.c_str(), interpreterCommandLine(comspec, request.commandText), streams,
               process);
    if (error == ERROR_SUCCESS) return true;
    // A missing or refused interpreter falls back to cmd.exe; any other
    // failure to start it is reported.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != ERROR_ACCESS_DENIED) {
      failure->error = startFailure(comspec, error);
      return false;
    }
  }
  // Along PATH only: a cmd.exe that lies in the current directory (in a
  // tree being converted, say) is never taken for the interpreter.
  const std::string fallback = searchPathList("cmd.exe", isFile);
  if (fallback.empty()) {
    failure->error = "Cannot find the command interpreter cmd.exe along PATH";
    return false;
  }
  const DWORD error =
      launch(fallback.c_str(), interpreterCommandLine(fallback, request.commandText), streams,
             process);
  if (error == ERROR_SUCCESS) return true;
  failure->error = startFailure(fallback, error);
  return false;
}

// Ends the job of process, and with it everything it started; where it
// has no job, the process alone.
void endJob(Subprocess* process) {
  if (process->jobEnded) return;
  process->jobEnded = true;
  process->giveUpAt = ::GetTickCount64() + kStopGraceMilliseconds;
  if (process->job.valid()) {
    ::TerminateJobObject(process->job.get(), 1);
  } else if (!process->exited) {
    ::TerminateProcess(process->process.get(), 1);
  }
}

// True once no process of the job of process is left. The process handle
// is signalled before the rest of its job has gone (a converter that cmd
// started, ending a moment after cmd), and what is cleaned up after a
// stop must not meet a converter still writing.
bool jobIsEmpty(const Subprocess* process) {
  if (!process->job.valid()) return true;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  if (!::QueryInformationJobObject(process->job.get(), JobObjectBasicAccountingInformation,
                                   &accounting, sizeof accounting, nullptr)) {
    return true;
  }
  return accounting.ActiveProcesses == 0 || ::GetTickCount64() >= process->giveUpAt;
}

// Brings process up to date: notes its exit, and ends the job of a
// stopped one once it has exited on its own or its grace is over. True
// once it has ended: it has exited and, when its job was ended, nothing of
// the job is left.
bool advance(Subprocess* process) {
  if (!process->exited && ::WaitForSingleObject(process->process.get(), 0) == WAIT_OBJECT_0) {
    process->exited = true;
    if (!::GetExitCodeProcess(process->process.get(), &process->exitCode)) {
      process->exitCode = static_cast<DWORD>(-1);
    }
  }
  if (process->stopped && !process->jobEnded &&
      (process->exited || ::GetTickCount64() >= process->endJobAt)) {
    endJob(process);
  }
  return process->exited && (!process->jobEnded || jobIsEmpty(process));
}

}  // namespace

Subprocess* hostStartProcess(const ProcessRequest& request, ProcessEnd* failure) {
  hostCatchStopRequests();
  std::fflush(stdout);
  *failure = ProcessEnd();
  std::unique_ptr<Subprocess> process(new Subprocess);
  CapturedStreams streams;
  const bool captured = request.output == ProcessOutput::Captured;
  if (captured) {
    const DWORD error =
        openCapturedStreams(process.get(), &streams, request.spareTemporaryDirectory);
    if (error != ERROR_SUCCESS) {
      failure->kind = ProcessEndKind::NotStarted;
      failure->exitCode = kCannotStartStatus;
      failure->error = "Cannot make a temporary file for its output: error " +
                       std::to_string(static_cast<unsigned long>(error));
      return nullptr;
    }
  }
  if (!start(request, captured ? &streams : nullptr, process.get(), failure)) return nullptr;
  return process.release();
}

void hostWaitForProcesses(Subprocess* const* processes, int count, long long milliseconds) {
  if (count <= 0) return;
  std::vector<HANDLE> handles;
  const ULONGLONG giveUpAt =
      milliseconds >= 0 ? ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds) : 0;
  while (true) {
    // A stop request wakes the caller until every program has been stopped.
    const bool stopping = hostStopRequested();
    const ULONGLONG now = ::GetTickCount64();
    if (milliseconds >= 0 && now >= giveUpAt) return;
    DWORD timeout = milliseconds >= 0
                        ? static_cast<DWORD>(std::min<ULONGLONG>(giveUpAt - now, INFINITE - 1))
                        : INFINITE;
    handles.clear();
    if (!stopping) {
      if (stopRequestEvent() != nullptr) {
        handles.push_back(stopRequestEvent());
      } else {
        timeout = kPollMilliseconds;
      }
    }
    for (int i = 0; i < count; ++i) {
      Subprocess* process = processes[i];
      if (advance(process) || (stopping && !process->stopped)) return;
      if (!process->exited) {
        handles.push_back(process->process.get());
      } else {
        timeout = std::min(timeout, kPollMilliseconds);  // its job is being emptied
      }
      if (process->stopped && !process->jobEnded) {
        const ULONGLONG left = process->endJobAt > now ? process->endJobAt - now : 0;
        timeout = std::min(timeout, static_cast<DWORD>(std::min<ULONGLONG>(left, INFINITE - 1)));
      }
    }
    // At most kMaxProcessesAtOnce processes and the stop event: 64 handles.
    if (handles.size() > MAXIMUM_WAIT_OBJECTS) {
      handles.resize(MAXIMUM_WAIT_OBJECTS);
      timeout = std::min(timeout, kPollMilliseconds);
    }
    if (handles.empty()) {
      ::Sleep(timeout);
    } else if (::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                        timeout) == WAIT_FAILED) {
      ::Sleep(kPollMilliseconds);
    }
  }
}

bool hostProcessEnded(Subprocess* process, ProcessEnd* end) {
  if (!advance(process)) return false;
  process->reported = true;
  *end = ProcessEnd();
  end->kind = process->stopped ? ProcessEndKind::Interrupted
              : process->ended ? ProcessEndKind::TimedOut
                               : ProcessEndKind::Exited;
  end->exitCode = static_cast<int>(process->exitCode);
  return true;
}

// A program that had exited, but whose end had not been reported, when
// the stop came is stopped too: the run ends, and what it wrote is treated
// as a stopped program's.
void hostStopProcess(Subprocess* process) {
  if (process->stopped || process->reported) return;
  process->stopped = true;
  // A request from the console has reached the program as well: it may end
  // on its own, cleaning up as converters do on Ctrl-C. Nothing else asked
  // it to end, so its job is ended at once.
  process->endJobAt = ::GetTickCount64() + (stopCameFromConsole() ? kStopGraceMilliseconds : 0);
  advance(process);
}

void hostEndProcess(Subprocess* process) {
  if (process->stopped || process->ended || process->reported) return;
  process->ended = true;
  endJob(process);
  advance(process);
}

bool hostTakeProcessOutput(Subprocess* process, std::string* standardOutput,
                           std::string* standardError, std::size_t maxBytes) {
  std::string* targets[2] = {standardOutput, standardError};
  const DWORD chunk = static_cast<DWORD>(std::clamp<std::size_t>(maxBytes, 1, 1u << 30));
  std::vector<char> buffer(chunk);
  bool more = false;
  for (int stream = 0; stream < 2; ++stream) {
    if (!process->output[stream].valid()) continue;
    // This program's handle has a file position of its own: each read goes
    // on where the last one ended.
    DWORD got = 0;
    if (!::ReadFile(process->output[stream].get(), buffer.data(), chunk, &got, nullptr) ||
        got == 0) {
      continue;
    }
    targets[stream]->append(buffer.data(), got);
    if (got == chunk) more = true;
  }
  return more;
}

// Whatever the program left running in its job (a background child) is
// ended too, and waited for: nothing of it writes once the caller goes on
// to check or remove the outputs.
void hostReleaseProcess(Subprocess* process) {
  if (process == nullptr) return;
  advance(process);
  endJob(process);
  while (!advance(process)) {
    if (!process->exited) {
      ::WaitForSingleObject(process->process.get(), INFINITE);
    } else {
      ::Sleep(kPollMilliseconds);
    }
  }
  delete process;
}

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

// Windows gives no limit of handles that a run could reach: one wait is
// the bound.
int hostProcessRoom() { return kMaxProcessesAtOnce; }

int hostProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

bool hostProcessIsRunning(int pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}
