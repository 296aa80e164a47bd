// What console-posix.cpp shares with processes-posix.cpp: the signals
// caught as stop requests, and the signal mask the program had before.
#ifndef BROVANTA_HOST_STOP_SIGNALS_POSIX_H_
#define BROVANTA_HOST_STOP_SIGNALS_POSIX_H_

#include <signal.h>

// SIGCHLD and the stop signals that are caught. They stay blocked outside
// the waits, which unblock them, so none arrives unseen between a test and
// the wait. Valid once hostCatchStopRequests has run.
const sigset_t& caughtSignals();

// The mask the program had before it caught anything; every program it
// starts gets this one.
const sigset_t& originalSignalMask();

// The first stop signal noted, or 0.
int notedStopSignal();

// The signals a started program gets with their default action.
const sigset_t& defaultedSignals();

#endif  // BROVANTA_HOST_STOP_SIGNALS_POSIX_H_
