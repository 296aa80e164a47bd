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
sigset_t caught;
sigset_t original;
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

void hostCatchStopRequests() {
  if (catching) return;
  catching = true;
  sigemptyset(&caught);
  sigemptyset(&defaulted);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = noteChildEnded;
  ::sigaction(SIGCHLD, &action, nullptr);
  sigaddset(&caught, SIGCHLD);
  for (int signal : kStopSignals) {
    struct sigaction current;
    // An ignored signal stays ignored, as it would for the program alone.
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    action.sa_handler = noteStopRequest;
    ::sigaction(signal, &action, nullptr);
    sigaddset(&caught, signal);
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
  ::sigprocmask(SIG_BLOCK, &caught, &original);
  waiting = original;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&caught, signal)) sigdelset(&waiting, signal);
  }
}

bool hostStopRequested() {
  // Standard output that can no longer be written is a stop request too.
  if (noted == 0 && std::ferror(stdout)) noted = SIGTERM;
  if (noted != 0 || !catching) return noted != 0;
  // A request that came while the signals are blocked waits to be seen.
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal : kStopSignals) {
    if (sigismember(&caught, signal) && sigismember(&pending, signal)) {
      // Taken now, so that it is not delivered again when a wait unblocks it.
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      int taken = 0;
      ::sigwait(&one, &taken);
      noted = signal;
      return true;
    }
  }
  return false;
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
