// SPDX-License-Identifier: Apache-2.0
// What console-win32.cpp shares with processes-win32.cpp: the event that a
// stop request sets, which the waits for processes include.
#ifndef BROVANTA_HOST_STOP_EVENT_WIN32_H_
#define BROVANTA_HOST_STOP_EVENT_WIN32_H_

#include <windows.h>

// The manual-reset event that the first stop request sets; it is never
// reset. nullptr until hostCatchStopRequests or hostRequestStop has made
// it, or when it could not be made: a wait then looks at hostStopRequested
// now and then. The console host owns it for the life of the process;
// callers never close it.
HANDLE stopRequestEvent();

// True when the stop request noted came from the console (Ctrl-C or
// Ctrl-Break), which hands it to every program attached to it, the
// converters included; false when none has come or it was noted by
// hostRequestStop.
bool stopCameFromConsole();

#endif  // BROVANTA_HOST_STOP_EVENT_WIN32_H_
