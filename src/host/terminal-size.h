// SPDX-License-Identifier: Apache-2.0
// Changes of the terminal's size while the program runs, so that a line
// redrawn in place can follow the width (read with hostTerminalColumns)
// without asking for it at every redraw.
#ifndef BROVANTA_HOST_TERMINAL_SIZE_H_
#define BROVANTA_HOST_TERMINAL_SIZE_H_

// Starts noting changes of the terminal's size (POSIX: SIGWINCH, caught
// from now on with reads and writes resumed where it came; its default
// action, ignoring it, is what started programs get).
void hostWatchTerminalSize();

// True when the terminal's size may have changed since the last call, and
// at the first call. POSIX: a SIGWINCH came since. Windows, where nothing
// announces it: always, as reading the console's width costs little.
bool hostTerminalSizeChanged();

#endif  // BROVANTA_HOST_TERMINAL_SIZE_H_
