// SPDX-License-Identifier: Apache-2.0
#include "host/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/stop-signals-posix.h"

namespace {

// The requests to stop the program.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signal handling state: written once by hostCatchStopRequests, and by
// the handler.
volatile sig_atomic_t noted = 0;
bool catching = false;
sigset_t stopSignals;  // those caught: not those the program started with ignored
sigset_t waiting;
sigset_t defaulted;

extern "C" void noteStopRequest(int signal) {
  if (noted == 0) noted = signal;
}

// Only there to make a wait return when a program ends.
extern "C" void noteChildEnded(int) {}

}  // namespace

const sigset_t& waitSignalMask() { return waiting; }
const sigset_t& defaultedSignals() { return defaulted; }
int notedStopSignal() { return noted; }

StopSignalsHeld::StopSignalsHeld() : held_(catching) {
  if (held_) ::sigprocmask(SIG_BLOCK, &stopSignals, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() {
  if (held_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void hostCatchStopRequests() {
  if (catching) return;
  catching = true;
  sigemptyset(&stopSignals);
  sigemptyset(&defaulted);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = noteChildEnded;
  ::sigaction(SIGCHLD, &action, nullptr);
  // A stop signal is taken whenever it comes, between two files as well,
  // so that hostStopRequested only reads the note. A call it interrupts
  // outside the waits (a write to a terminal or a pipe) goes on; the waits
  // return all the same.
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) {
    struct sigaction current;
    // An ignored signal stays ignored, as it would for the program alone.
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    action.sa_handler = noteStopRequest;
    ::sigaction(signal, &action, nullptr);
    sigaddset(&stopSignals, signal);
    sigaddset(&defaulted, signal);
  }
  // A reader of standard output that goes away (| head) makes writes
  // fail with EPIPE instead of killing the program mid-line, with its
  // converters cut short; hostStopRequested then reports a stop request.
  // Started programs get the default action back.
  struct sigaction pipe;
  if (::sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler != SIG_IGN) {
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
    sigaddset(&defaulted, SIGPIPE);
  }
  // SIGCHLD stays blocked outside the waits, so that a program that ends
  // after a wait has looked at it still interrupts that wait. The stop
  // signals are taken even when the program was started with them blocked.
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigset_t original;
  ::sigprocmask(SIG_BLOCK, &child, &original);
  ::sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
  waiting = original;
  sigdelset(&waiting, SIGCHLD);
  for (int signal : kStopSignals) {
    if (sigismember(&stopSignals, signal)) sigdelset(&waiting, signal);
  }
}

bool hostStopRequested() {
  // Standard output that can no longer be written is a stop request too.
  if (noted == 0 && std::ferror(stdout)) noted = SIGTERM;
  // A stop signal was noted by the handler as it came.
  return noted != 0;
}

void hostRequestStop() {
  if (noted == 0) noted = SIGTERM;
}

void hostWriteBytes(std::FILE* stream, const char* data, std::size_t size) {
  std::fwrite(data, 1, size, stream);
  std::fflush(stream);
}

bool hostIsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool hostIsPipe(std::FILE* stream) {
  struct stat st;
  return ::fstat(::fileno(stream), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

int hostTerminalColumns(std::FILE* stream) {
  struct winsize size = {};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void hostExit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

void hostUseUtf8Console() {}

bool hostPipeDrained(std::FILE* stream) {
  // FIONREAD counts a pipe's unread bytes from either end (Linux); where
  // it cannot, nothing is known to be pending. Of a file it would count
  // what is left after the offset, of a socket what came in.
  struct stat st;
  int pending = 0;
  return ::fstat(::fileno(stream), &st) != 0 || !S_ISFIFO(st.st_mode) ||
         ::ioctl(::fileno(stream), FIONREAD, &pending) != 0 || pending <= 0;
}
