// SPDX-License-Identifier: Apache-2.0
// Starting programs, and waiting for them. One way on each platform: a
// Subprocess is started, waited for (alone or among others) until it has
// ended, and released; running one command to its end is "start, then
// wait". A process counts as ended when it has exited, whatever children
// it left behind holding its output.
#ifndef BROVANTA_HOST_PROCESSES_H_
#define BROVANTA_HOST_PROCESSES_H_

#include <cstddef>
#include <string>
#include <vector>

// ---- Command texts --------------------------------------------------------

// True when text, put between double quotes in a command that the
// interpreter runs, reaches the program unchanged inside one argument:
// it holds no double quote and does not end in a backslash (which would
// escape the closing quote). On Windows cmd.exe also replaces %NAME% by
// the value of NAME even between double quotes, so a text holding %NAME%
// (or %NAME:...%) where NAME is set, is one of cmd's own variables such as
// CD or RANDOM, or begins with "=" as cmd's hidden ones do, cannot be
// carried either.
bool hostCanBeQuoted(const std::string& text);

// The text to start through the command interpreter so that it passes
// commandText on to the program as it stands. On Windows cmd.exe reads the
// text's own double quotes, not the program's rules: each one toggles its
// quote state, so a handed-on argument holding one leaves what follows
// outside cmd's quotes, where & | < > ^ would act. Each of those that
// stands outside cmd's quote state gets a caret, which cmd removes. What a
// caret cannot protect makes it return false with *problem set to the
// reason: %NAME% that cmd would replace anywhere in the text (the checks
// of hostCanBeQuoted), or a line break, at which cmd ends the command.
// POSIX: the text unchanged, always true.
bool hostInterpreterText(const std::string& commandText, std::string* interpreterText,
                         std::string* problem);

// ---- Processes --------------------------------------------------------------

// Where a started program's standard streams go.
enum class ProcessOutput {
  // This program's own: the converter writes to the console as it goes.
  Console,
  // Standard input empty; standard output and standard error each into an
  // unnamed temporary file, taken with hostTakeProcessOutput. No pipe: the
  // program is never cut short by this one's death.
  Captured,
};

struct ProcessRequest {
  // Run through the command interpreter: "COMSPEC" /c commandText when
  // COMSPEC is set; otherwise cmd.exe found along PATH on Windows, and on
  // POSIX a built-in interpreter that splits the text as cmd /c and a
  // Windows program would, so that no shell ever reads it. On Windows
  // cmd.exe gets /d /v:off before /c: no AutoRun, no delayed expansion.
  std::string commandText;
  // When not empty, started directly instead, with arguments, none
  // holding a double quote. A bare name is looked for as the host starts
  // programs: on POSIX by hostSearchPath, which finds only what can be
  // started; on Windows by the system.
  std::string program;
  std::vector<std::string> arguments;
  ProcessOutput output = ProcessOutput::Console;
  // Captured: where the files that take its output go when no directory
  // for temporary files can hold them (a directory text; empty: nowhere
  // else).
  std::string spareTemporaryDirectory;
};

enum class ProcessEndKind {
  // exitCode holds the program's exit status; POSIX: 128 + N for a
  // program that signal N ended.
  Exited,
  // It could not be started: exitCode holds the status a shell would give
  // (127 not found, 126 not executable, kCannotStartStatus when the
  // interpreter itself failed), error says why.
  NotStarted,
  // A stop request came while it ran, and it was ended (hostStopProcess).
  Interrupted,
  // It ran past its time limit and was ended (hostEndProcess).
  TimedOut,
};

// Exit status of a command whose interpreter could not be started.
constexpr int kCannotStartStatus = -1;

struct ProcessEnd {
  ProcessEndKind kind = ProcessEndKind::Exited;
  int exitCode = 0;
  std::string error;  // one sentence without a full stop; NotStarted only
};

struct Subprocess;  // a started program; owned by the caller until released

// Starts request; standard output is flushed first. No converter outlives
// the program's stop request: on POSIX it runs in a process group of its
// own, on Windows in a job. Returns nullptr, with *failure filled
// (NotStarted), when it cannot be started.
Subprocess* hostStartProcess(const ProcessRequest& request, ProcessEnd* failure);

// The most processes one wait takes.
#ifdef _WIN32
// WaitForMultipleObjects takes 64 handles: one per process and the stop
// event.
constexpr int kMaxProcessesAtOnce = 63;
#else
constexpr int kMaxProcessesAtOnce = 256;
#endif

// Waits until one of the count processes (at most kMaxProcessesAtOnce)
// has ended, or a stop request is noted while one of them has not been
// stopped (hostStopProcess), or, when milliseconds is not negative, that
// many milliseconds have passed. Returns at once when one has ended
// already.
void hostWaitForProcesses(Subprocess* const* processes, int count, long long milliseconds = -1);

// True once process has ended; *end then says how.
bool hostProcessEnded(Subprocess* process, ProcessEnd* end);

// Ends process and everything it started: POSIX: the stop request noted
// (SIGTERM when none) goes to its process group, and the group is killed
// when its leader has not ended a few seconds later. Windows: its job is
// ended, at once, or when the request came from the console (which hands
// it to the program too) once the program has ended or a few seconds have
// passed; it counts as ended when nothing of the job is left. It then ends
// as Interrupted; on Windows also when it had exited but its end had not
// been reported yet.
void hostStopProcess(Subprocess* process);

// Ends process and everything it started, at once: POSIX: its process
// group is killed; Windows: its job is ended. It then ends as TimedOut,
// unless a stop request ended it first.
void hostEndProcess(Subprocess* process);

// Appends what a Captured process wrote since the last call, up to about
// maxBytes of each stream, to *standardOutput and *standardError. True
// while more is left.
bool hostTakeProcessOutput(Subprocess* process, std::string* standardOutput,
                           std::string* standardError, std::size_t maxBytes);

// Releases process; one still running is killed and waited for first.
// Windows: what it left running in its job is ended and waited for too.
// Accepts nullptr.
void hostReleaseProcess(Subprocess* process);

// The number of processors this process may run on; at least 1.
int hostProcessorCount();

// How many Captured processes may run at once with the descriptors (POSIX)
// this program may still open; at least 1.
int hostProcessRoom();

// ---- This program ----------------------------------------------------------

// This process's identifier.
int hostProcessId();

// True when a process with identifier pid runs on this machine (or may:
// one that cannot be examined counts as running).
bool hostProcessIsRunning(int pid);

#endif  // BROVANTA_HOST_PROCESSES_H_
