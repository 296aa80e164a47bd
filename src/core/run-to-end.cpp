// SPDX-License-Identifier: Apache-2.0
#include "core/run-to-end.h"

#include <chrono>

#include "host/console.h"
#include "host/scoped-handle.h"

namespace {

using SubprocessHolder = ScopedHandle<Subprocess, hostReleaseProcess>;

// What one take reads of each stream at most.
constexpr std::size_t kTakeChunk = 64 * 1024;

void appendBounded(std::string* target, const std::string& piece) {
  if (target == nullptr || target->size() >= kCaptureCapacity) return;
  // The size test above keeps this subtraction from wrapping. append stops at the end of piece, so
  // a target of 1048570 bytes takes at most 6 more.
  target->append(piece, 0, kCaptureCapacity - target->size());
}

}  // namespace

ProcessEnd runToEnd(const ProcessRequest& request, std::string* standardOutput,
                    std::string* standardError) {
  return runToEndWithin(request, -1, standardOutput, standardError);
}

void takeProcessOutput(Subprocess* process,
                       const std::function<void(const std::string&, const std::string&)>& take) {
  std::string out;
  std::string err;
  bool more = true;
  while (more) {
    out.clear();
    err.clear();
    more = hostTakeProcessOutput(process, &out, &err, kTakeChunk);
    // take runs before more is tested, so bytes that arrive with the last, false result are handed
    // over too. It must therefore cope with two empty strings.
    take(out, err);
  }
}

bool captureProgramOutput(const std::string& program, const std::vector<std::string>& arguments,
                          std::string* output, std::string* error) {
  output->clear();
  ProcessRequest request;
  request.program = program;
  request.arguments = arguments;
  request.output = ProcessOutput::Captured;
  // No string is given for standard error, so appendBounded drops what the program writes there.
  const ProcessEnd end = runToEnd(request, output);
  switch (end.kind) {
    case ProcessEndKind::NotStarted:
      *error = "cannot be started: " + end.error;
      return false;
    case ProcessEndKind::Interrupted:
      *error = "was interrupted";
      return false;
    case ProcessEndKind::TimedOut:
      *error = "ran past its time limit";
      return false;
    case ProcessEndKind::Exited:
      break;
  }
  // Output written before a failing status stays in *output; *error is left untouched on success.
  if (end.exitCode == 0) return true;
  *error = "ended with status " + std::to_string(end.exitCode);
  return false;
}

ProcessEnd runToEndWithin(const ProcessRequest& request, long long timeLimitMilliseconds,
                          std::string* standardOutput, std::string* standardError) {
  ProcessEnd end;
  const bool limited = timeLimitMilliseconds >= 0;
  // With a negative limit this lies in the past, but waitOnly then starts true and keeps it from
  // being acted on.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMilliseconds);
  SubprocessHolder process(hostStartProcess(request, &end));
  if (!process) return end;
  Subprocess* const processes[] = {process.get()};
  // Without a limit, or once ended for it, it is only waited for.
  bool waitOnly = !limited;
  while (!hostProcessEnded(process.get(), &end)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                              std::chrono::steady_clock::now())
            .count();
    // The cast cuts to whole milliseconds, so 0.4 ms left counts as 0 and ends the process now.
    // Setting waitOnly makes this happen once, and the next wait has no limit.
    if (left <= 0 && !waitOnly) {
      hostEndProcess(process.get());
      waitOnly = true;
    }
    hostWaitForProcesses(processes, 1, waitOnly ? -1 : left);
    // The loop still goes on after a stop request, until hostProcessEnded reports the end.
    if (hostStopRequested()) hostStopProcess(process.get());
  }
  // Reached after a time-out or an interruption as well, so what the program wrote until then is
  // kept.
  if (request.output == ProcessOutput::Captured) {
    takeProcessOutput(process.get(), [&](const std::string& out, const std::string& err) {
      appendBounded(standardOutput, out);
      appendBounded(standardError, err);
    });
  }
  return end;
}
