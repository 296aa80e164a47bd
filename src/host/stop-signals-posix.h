// SPDX-License-Identifier: Apache-2.0
// What console-posix.cpp shares with processes-posix.cpp: the signal
// masks of the waits and of started programs, and the stop signal noted.
#ifndef BROVANTA_HOST_STOP_SIGNALS_POSIX_H_
#define BROVANTA_HOST_STOP_SIGNALS_POSIX_H_

#include <signal.h>

// The mask a wait unblocks, and the one every started program gets: the
// original one without the caught signals, so that a program started with
// SIGCHLD or a stop signal blocked still sees its converters end and its
// stop requests, and its converters end when it passes a request on.
const sigset_t& waitSignalMask();

// The first stop signal noted, or 0.
int notedStopSignal();

// Holds the stop signals back for its life. A wait holds them from before
// it looks at hostStopRequested until it ends, so that a request that comes
// after the look is not noted before the wait begins, unseen by it: it
// stays pending, and interrupts the wait (which unblocks waitSignalMask's
// signals) at once. Holds nothing before hostCatchStopRequests.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  bool held_;
  sigset_t previous_;
};

// The signals a started program gets with their default action.
const sigset_t& defaultedSignals();

#endif  // BROVANTA_HOST_STOP_SIGNALS_POSIX_H_
