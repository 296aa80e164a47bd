// SPDX-License-Identifier: Apache-2.0
// The program's console: stop requests, raw writes, the end of the process.
#ifndef BROVANTA_HOST_CONSOLE_H_
#define BROVANTA_HOST_CONSOLE_H_

#include <cstddef>
#include <cstdio>

// From the first call on, a request to stop the program (SIGTERM, SIGINT
// or SIGHUP on POSIX; Ctrl-C or Ctrl-Break on Windows) no longer ends it at
// once: it is noted, a wait for processes returns, and the caller ends its
// converters and the run. A signal that the program was started with
// ignored stays ignored. Program entry calls it before anything else, so
// a request is handled the same way whenever it comes.
void hostCatchStopRequests();

// True once a stop request has been noted, or once standard output can no
// longer be written (its reader went away): the run then ends as stopped.
// It asks nothing of the system, so the batch may ask for every file.
bool hostStopRequested();

// Notes a stop request that did not come as a signal (standard output was
// closed under the program); hostStopRequested holds from then on.
void hostRequestStop();

// Writes size bytes to stream (stdout or stderr) as they are, flushed: on
// Windows without the text mode's line-end translation, as a converter's
// output carries its own line ends.
void hostWriteBytes(std::FILE* stream, const char* data, std::size_t size);

// True when stream (stdout or stderr) writes to a terminal (a console
// window on Windows), where a line can be redrawn in place.
bool hostIsTerminal(std::FILE* stream);

// True when stream writes into a pipe (or a socket): to another program,
// which may show what it reads on the terminal at any moment.
bool hostIsPipe(std::FILE* stream);

// The width in characters of the terminal stream writes to; 0 when it is
// no terminal or does not say.
int hostTerminalColumns(std::FILE* stream);

// True unless stream writes into a pipe that holds bytes its reader has
// not read yet (also where the host cannot tell): once it is false, what
// the reader shows of them is still to come.
bool hostPipeDrained(std::FILE* stream);

// Windows: where the program runs with UTF-8 as its code page (the
// application manifest asks for it; Windows 10 1903 and later, and Wine,
// grant it), the console shows this program's output as UTF-8 until it
// ends, when the console's own code page is put back. POSIX: nothing.
void hostUseUtf8Console();

// Flushes standard output and ends the process with the given status.
[[noreturn]] void hostExit(int status);

#endif  // BROVANTA_HOST_CONSOLE_H_
