// SPDX-License-Identifier: Apache-2.0
#include "host/terminal-size.h"

#include <signal.h>

namespace {

// Set by the handler, and at the start; taken by hostTerminalSizeChanged.
volatile sig_atomic_t sizeChanged = 1;

extern "C" void noteSizeChange(int) { sizeChanged = 1; }

}  // namespace

void hostWatchTerminalSize() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = noteSizeChange;
  // A terminal resized in the middle of a read or a write does not fail it.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, nullptr);
}

bool hostTerminalSizeChanged() {
  if (sizeChanged == 0) return false;
  // Taken before the caller reads the size, so that a change after that
  // read is seen at the next call.
  sizeChanged = 0;
  return true;
}
