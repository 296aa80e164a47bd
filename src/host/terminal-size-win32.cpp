// SPDX-License-Identifier: Apache-2.0
#include "host/terminal-size.h"

// A console announces a new size only as an input event, which the
// program does not read; GetConsoleScreenBufferInfo is cheap enough to
// ask at every redraw.
void hostWatchTerminalSize() {}

bool hostTerminalSizeChanged() { return true; }
