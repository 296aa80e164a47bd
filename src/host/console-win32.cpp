// SPDX-License-Identifier: Apache-2.0
#include "host/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "host/stop-event-win32.h"

namespace {

// The console control handling state: made by hostCatchStopRequests (or
// hostRequestStop), written by the handler, which the system runs in a
// thread of its own.
HANDLE stopRequested = nullptr;
volatile LONG noted = 0;
volatile LONG fromConsole = 0;
bool catching = false;
// The console's output code page before hostUseUtf8Console; 0: unchanged.
UINT consoleCodePage = 0;

// Makes the event once; the handler is installed only after this.
void makeStopEvent() {
  if (stopRequested == nullptr) stopRequested = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

BOOL WINAPI noteStopRequest(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // Noted before the event is set, so that whoever sees the event sees it.
  ::InterlockedExchange(&fromConsole, 1);
  ::InterlockedExchange(&noted, 1);
  if (stopRequested != nullptr) ::SetEvent(stopRequested);
  // The program goes on: the caller ends its converters, then the run.
  return TRUE;
}

}  // namespace

HANDLE stopRequestEvent() { return stopRequested; }

bool stopCameFromConsole() { return ::InterlockedCompareExchange(&fromConsole, 0, 0) != 0; }

// A program started with Ctrl-C ignored never sees the handler called for
// it, so that request stays ignored.
void hostCatchStopRequests() {
  if (catching) return;
  catching = true;
  makeStopEvent();
  ::SetConsoleCtrlHandler(noteStopRequest, TRUE);
}

bool hostStopRequested() {
  // Standard output that can no longer be written (its reader went away)
  // is a stop request too; noted as one, so that the waits see it.
  if (::InterlockedCompareExchange(&noted, 0, 0) == 0 && std::ferror(stdout)) hostRequestStop();
  return ::InterlockedCompareExchange(&noted, 0, 0) != 0;
}

void hostRequestStop() {
  ::InterlockedExchange(&noted, 1);
  makeStopEvent();
  if (stopRequested != nullptr) ::SetEvent(stopRequested);
}

void hostWriteBytes(std::FILE* stream, const char* data, std::size_t size) {
  std::fflush(stream);
  const int descriptor = _fileno(stream);
  const int mode = _setmode(descriptor, _O_BINARY);
  std::fwrite(data, 1, size, stream);
  std::fflush(stream);
  if (mode != -1) _setmode(descriptor, mode);
}

namespace {

// The console behind stream, or nullptr when it writes elsewhere (a file,
// a pipe, a terminal emulator that is no console).
HANDLE consoleOf(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

}  // namespace

bool hostIsTerminal(std::FILE* stream) { return consoleOf(stream) != nullptr; }

bool hostIsPipe(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_PIPE;
}

int hostTerminalColumns(std::FILE* stream) {
  const HANDLE console = consoleOf(stream);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == nullptr || !::GetConsoleScreenBufferInfo(console, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void hostUseUtf8Console() {
  if (::GetACP() != CP_UTF8 || consoleCodePage != 0) return;
  const UINT current = ::GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;
  if (::SetConsoleOutputCP(CP_UTF8)) consoleCodePage = current;
}

void hostExit(int status) {
  std::fflush(stdout);
  if (consoleCodePage != 0) ::SetConsoleOutputCP(consoleCodePage);
  std::exit(status);
}

bool hostPipeDrained(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD pending = 0;
  // A write end that may not be peeked at says nothing is pending.
  return handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_PIPE ||
         !::PeekNamedPipe(handle, nullptr, 0, nullptr, &pending, nullptr) || pending == 0;
}
