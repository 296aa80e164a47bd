// SPDX-License-Identifier: Apache-2.0
// What console-posix.cpp shares with processes-posix.cpp: the signals
// caught as stop requests, and the signal mask the program had before.
#ifndef BROVANTA_HOST_STOP_SIGNALS_POSIX_H_
#define BROVANTA_HOST_STOP_SIGNALS_POSIX_H_

#include <signal.h>

// SIGCHLD and the stop signals that are caught. They stay blocked outside
// the waits, which unblock them, so none arrives unseen between a test and
// the wait. Valid once hostCatchStopRequests has run.
const sigset_t& caughtSignals();

// The mask the program had before it caught anything.
const sigset_t& originalSignalMask();

// The mask a wait unblocks, and the one every started program gets: the
// original one without the caught signals, so that a program started with
// SIGCHLD or a stop signal blocked still sees its converters end and its
// stop requests, and its converters end when it passes a request on.
const sigset_t& waitSignalMask();

// The first stop signal noted, or 0.
int notedStopSignal();

// The signals a started program gets with their default action.
const sigset_t& defaultedSignals();

#endif  // BROVANTA_HOST_STOP_SIGNALS_POSIX_H_
