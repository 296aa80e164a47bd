// SPDX-License-Identifier: Apache-2.0
// Running one program to its end: start, then wait, as the question put
// to Ghostscript for its devices does. The converters themselves are
// started and waited for by the conversion queue, several at once, which
// takes their output by takeProcessOutput.
#ifndef BROVANTA_CORE_RUN_TO_END_H_
#define BROVANTA_CORE_RUN_TO_END_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/processes.h"

// Starts request and waits until it has ended. A stop request that comes
// meanwhile ends it, and it is reported Interrupted. A Captured program's
// standard output is appended to *standardOutput when that is given (at
// most kCaptureCapacity bytes of it; the rest is dropped), its standard
// error to *standardError likewise.
ProcessEnd runToEnd(const ProcessRequest& request, std::string* standardOutput = nullptr,
                    std::string* standardError = nullptr);

// Hands what a Captured process wrote, chunk by chunk as it is read, to
// take(standardOutput, standardError); each chunk holds up to 64 KiB of
// each stream. Returns when nothing is left.
void takeProcessOutput(Subprocess* process,
                       const std::function<void(const std::string&, const std::string&)>& take);

// Most bytes of a program's output that runToEnd keeps of each stream.
constexpr std::size_t kCaptureCapacity = 1 << 20;

// Runs program (a bare name is looked for along PATH) with arguments,
// directly and not through the interpreter, with empty standard input and
// its output captured. True once it has ended with status 0, with *output
// holding its standard output; false, with *error a short reason ("cannot
// be started: ...", "ended with status N"), otherwise. Prints nothing.
bool captureProgramOutput(const std::string& program, const std::vector<std::string>& arguments,
                          std::string* output, std::string* error);

// As runToEnd, but a program still running timeLimitMilliseconds after its
// start is ended (hostEndProcess) and reported TimedOut; a negative limit
// is none.
ProcessEnd runToEndWithin(const ProcessRequest& request, long long timeLimitMilliseconds,
                          std::string* standardOutput = nullptr,
                          std::string* standardError = nullptr);

#endif  // BROVANTA_CORE_RUN_TO_END_H_
