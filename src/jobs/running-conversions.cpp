#include "jobs/running-conversions.h"

#include <string>
#include <vector>

#include "core/end-run.h"
#include "core/ordered-output.h"
#include "host/host.h"
#include "jobs/convert-file.h"

namespace {

struct RunningConversion {
  int number = 0;  // in the order started
  PreparedConversion prepared;
  StartedCommand* command = nullptr;
  OutputBlock* block = nullptr;
  bool stopped = false;  // ended on a stop request
};

// In the order they were started.
std::vector<RunningConversion> running;
// The outcome of every conversion started side by side, by its number.
enum Outcome : unsigned char { kRunning, kConverted, kFailed };
std::vector<Outcome> outcomes;
bool stopped = false;

// A counting line waiting for conversions, in the block that holds its
// place in the order.
struct CountingLine {
  int first = 0;
  int last = 0;
  int knownFailures = 0;
  std::string successLine;
  std::string failurePrefix;
  std::string failureSuffix;
  OutputBlock* block = nullptr;
};
std::vector<CountingLine> waitingLines;

// The numbered conversions from first to last - 1 have all finished.
bool allFinished(int first, int last) {
  return running.empty() || running.front().number >= last || first >= last;
}

void printCounted(const CountingLine& line) {
  int failures = line.knownFailures;
  for (int number = line.first; number < line.last; ++number) {
    failures += outcomes[static_cast<std::size_t>(number)] == kFailed;
  }
  if (failures == 0) {
    putOutput(line.successLine.c_str());
  } else {
    putOutput((line.failurePrefix + std::to_string(failures) + line.failureSuffix).c_str());
  }
}

// Prints, each in its block, the waiting lines whose conversions have all
// finished.
void printFinishedLines() {
  for (std::vector<CountingLine>::size_type i = 0; i < waitingLines.size();) {
    const CountingLine& line = waitingLines[i];
    if (!allFinished(line.first, line.last)) {
      ++i;
      continue;
    }
    OutputBlock* previous = selectBlock(line.block);
    printCounted(line);
    selectBlock(previous);
    closeBlock(line.block);
    waitingLines.erase(waitingLines.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void noteStop() {
  if (hostStopRequested()) stopped = true;
}

// Finishes, in its block, the conversion at index; its converter has ended.
void finish(std::vector<RunningConversion>::size_type index, int status) {
  RunningConversion& conversion = running[index];
  OutputBlock* previous = selectBlock(conversion.block);
  const int result = finishConversion(conversion.prepared,
                                      conversion.stopped ? kInterruptedStatus : status,
                                      std::string());
  selectBlock(previous);
  closeBlock(conversion.block);
  hostReleaseCommand(conversion.command);
  outcomes[static_cast<std::size_t>(conversion.number)] = result == 0 ? kConverted : kFailed;
  running.erase(running.begin() + static_cast<std::ptrdiff_t>(index));
  printFinishedLines();
}

// Waits until a running conversion has written something or ended, hands
// its output to its block and finishes each one that ended. On a stop
// request every running converter is ended.
void waitForRunning() {
  std::vector<StartedCommand*> commands;
  for (const RunningConversion& conversion : running) commands.push_back(conversion.command);
  hostWaitForCommands(commands.data(), static_cast<int>(commands.size()));
  noteStop();
  if (stopped) {
    for (RunningConversion& conversion : running) {
      int status = 0;
      if (conversion.stopped || hostCommandEnded(conversion.command, &status)) continue;
      conversion.stopped = true;
      hostStopCommand(conversion.command);
    }
  }
  std::string standardOutput;
  std::string standardError;
  for (std::vector<RunningConversion>::size_type i = 0; i < running.size();) {
    RunningConversion& conversion = running[i];
    standardOutput.clear();
    standardError.clear();
    hostTakeCommandOutput(conversion.command, &standardOutput, &standardError);
    writeToBlock(conversion.block, OutputStream::Standard, standardOutput.data(),
                 standardOutput.size());
    writeToBlock(conversion.block, OutputStream::Error, standardError.data(),
                 standardError.size());
    int status = 0;
    if (hostCommandEnded(conversion.command, &status)) {
      finish(i, status);
    } else {
      ++i;
    }
  }
}

}  // namespace

int startConversion(ConversionSettings& settings, const std::string& inputDirectory,
                    const std::string& outputDirectory) {
  if (settings.jobs <= 1) {
    if (stopped) return 0;
    const int result = convertFile(settings, inputDirectory, outputDirectory);
    noteStop();
    return result;
  }
  while (!stopped && static_cast<int>(running.size()) >= settings.jobs) waitForRunning();
  noteStop();
  if (stopped) return 0;

  PreparedConversion prepared;
  const int result = prepareConversion(settings, inputDirectory, outputDirectory, &prepared);
  if (result == kConversionEndsRun) {
    // The conversions already running end first, and their blocks are
    // printed before the reason.
    finishConversions();
    endRun();
  }
  if (result != 0) return 1;
  int status = 0;
  std::string runError;
  StartedCommand* command = hostStartCommand(prepared.commandLine, &status, &runError);
  if (command == nullptr) return finishConversion(prepared, status, runError);
  RunningConversion conversion;
  conversion.number = static_cast<int>(outcomes.size());
  outcomes.push_back(kRunning);
  conversion.prepared = prepared;
  conversion.command = command;
  conversion.block = splitOffBlock();
  running.push_back(conversion);
  return 0;
}

void finishConversions() {
  while (!running.empty()) waitForRunning();
}

int conversionsStarted() { return static_cast<int>(outcomes.size()); }

void printCountingLine(int first, int last, int knownFailures, const std::string& successLine,
                       const std::string& failurePrefix, const std::string& failureSuffix) {
  CountingLine line;
  line.first = first;
  line.last = last;
  line.knownFailures = knownFailures;
  line.successLine = successLine;
  line.failurePrefix = failurePrefix;
  line.failureSuffix = failureSuffix;
  if (allFinished(first, last)) {
    printCounted(line);
    return;
  }
  // What the batch printed before the line goes ahead of it in its block.
  line.block = splitOffBlock();
  waitingLines.push_back(line);
}

bool conversionsStopped() {
  noteStop();
  return stopped;
}
