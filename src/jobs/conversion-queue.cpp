// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-queue.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/end-run.h"
#include "host/console.h"
#include "host/processes.h"
#include "jobs/preview-conversion.h"

namespace {

// What one take reads of each stream of a converter's output at most.
constexpr std::size_t kTakeChunk = 64 * 1024;

}  // namespace

ConversionQueue::ConversionQueue(const ConversionSettings& settings, OrderedOutput& output,
                                 RunReport* report)
    : settings_(settings), output_(output), report_(report) {
  if (settings.jobs > 1) {
    places_ = std::min({settings.jobs, hostProcessRoom(), kMaxProcessesAtOnce});
  }
}

ConversionQueue::~ConversionQueue() { finishAll(); }

// The numbered conversions from first to last - 1 have all finished.
bool ConversionQueue::allFinished(int first, int last) const {
  return running_.empty() || running_.front().number >= last || first >= last;
}

void ConversionQueue::printCounted(const CountingLine& line, OutputBlock* block) {
  int failures = line.knownFailures;
  for (int number = line.first; number < line.last; ++number) {
    failures += outcomes_[static_cast<std::size_t>(number)] == Outcome::Failed;
  }
  if (failures == 0) {
    output_.put(line.successLine.c_str(), block);
  } else {
    output_.put((line.failurePrefix + std::to_string(failures) + line.failureSuffix).c_str(),
                block);
  }
}

// Prints, each in its block, the waiting lines whose conversions have all
// finished.
void ConversionQueue::printFinishedLines() {
  for (std::vector<CountingLine>::size_type i = 0; i < waitingLines_.size();) {
    const CountingLine line = waitingLines_[i];
    if (!allFinished(line.first, line.last)) {
      ++i;
      continue;
    }
    waitingLines_.erase(waitingLines_.begin() + static_cast<std::ptrdiff_t>(i));
    printCounted(line, line.block);
    output_.closeBlock(line.block);
  }
}

// Finishes, in its block, the conversion at index; its converter has
// ended.
void ConversionQueue::finish(std::vector<Running>::size_type index) {
  Running conversion = running_[index];
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
  std::string standardOutput;
  std::string standardError;
  bool more = true;
  while (more) {
    standardOutput.clear();
    standardError.clear();
    more = hostTakeProcessOutput(conversion.process, &standardOutput, &standardError, kTakeChunk);
    output_.writeToBlock(conversion.block, OutputStream::Standard, standardOutput.data(),
                         standardOutput.size());
    output_.writeToBlock(conversion.block, OutputStream::Error, standardError.data(),
                         standardError.size());
  }
  ProcessEnd end;
  hostProcessEnded(conversion.process, &end);
  hostReleaseProcess(conversion.process);
  const ConversionOutcome outcome =
      finishConversion(conversion.prepared, end, output_, conversion.block);
  if (report_ != nullptr) {
    report_->ended(conversion.prepared, end, outcome, conversion.started,
                   ProcessOutput::Captured);
  }
  output_.closeBlock(conversion.block);
  outcomes_[static_cast<std::size_t>(conversion.number)] =
      outcome == ConversionOutcome::Finished ? Outcome::Finished : Outcome::Failed;
  printFinishedLines();
}

// Waits until a running converter has ended and finishes each one that
// has. On a stop request every running converter is ended.
void ConversionQueue::waitForRunning() {
  std::vector<Subprocess*> processes;
  for (const Running& conversion : running_) processes.push_back(conversion.process);
  hostWaitForProcesses(processes.data(), static_cast<int>(processes.size()));
  if (hostStopRequested()) {
    stopped_ = true;
    for (Running& conversion : running_) hostStopProcess(conversion.process);
  }
  for (std::vector<Running>::size_type i = 0; i < running_.size();) {
    ProcessEnd end;
    if (hostProcessEnded(running_[i].process, &end)) {
      finish(i);
    } else {
      ++i;
    }
  }
}

QueuedConversion ConversionQueue::start(const FileConversion& file) {
  // -n starts nothing; the batch looks for a stop request before each file.
  if (settings_.dryRun) {
    return previewConversion(settings_, file, output_, report_) == Preview::WouldBeConverted
               ? QueuedConversion::Finished
               : QueuedConversion::Failed;
  }
  if (stopped()) return QueuedConversion::NotStarted;
  if (settings_.jobs <= 1) {
    const ConversionOutcome outcome = convertFile(settings_, file, output_, report_);
    stopped();
    return outcome == ConversionOutcome::Finished ? QueuedConversion::Finished
                                                  : QueuedConversion::Failed;
  }
  while (!stopped() && static_cast<int>(running_.size()) >= places_) waitForRunning();
  if (stopped()) return QueuedConversion::NotStarted;

  PreparedConversion prepared;
  switch (prepareConversion(settings_, file, output_, &prepared)) {
    case Preparation::Ready:
      break;
    case Preparation::Failed:
      if (report_ != nullptr) report_->refused(file);
      return QueuedConversion::Failed;
    case Preparation::EndsRun:
      // The conversions already running end first, and their blocks are
      // printed before the reason.
      finishAll();
      endRun();
  }
  ProcessRequest request;
  request.commandText = prepared.commandLine;
  request.output = ProcessOutput::Captured;
  ProcessEnd failure;
  const ConversionStart started =
      report_ != nullptr ? report_->starting(request.output) : ConversionStart();
  Subprocess* process = hostStartProcess(request, &failure);
  if (process == nullptr) {
    const ConversionOutcome outcome = finishConversion(prepared, failure, output_, nullptr);
    if (report_ != nullptr) report_->ended(prepared, failure, outcome, started, request.output);
    return outcome == ConversionOutcome::Finished ? QueuedConversion::Finished
                                                  : QueuedConversion::Failed;
  }
  Running conversion;
  conversion.started = started;
  conversion.number = static_cast<int>(outcomes_.size());
  outcomes_.push_back(Outcome::Running);
  conversion.prepared = prepared;
  conversion.process = process;
  conversion.block = output_.splitOffBlock();
  running_.push_back(conversion);
  return QueuedConversion::Running;
}

void ConversionQueue::finishAll() {
  while (!running_.empty()) waitForRunning();
}

void ConversionQueue::printCountingLine(int first, int last, int knownFailures,
                                        const std::string& successLine,
                                        const std::string& failurePrefix,
                                        const std::string& failureSuffix) {
  CountingLine line;
  line.first = first;
  line.last = last;
  line.knownFailures = knownFailures;
  line.successLine = successLine;
  line.failurePrefix = failurePrefix;
  line.failureSuffix = failureSuffix;
  if (allFinished(first, last)) {
    printCounted(line, nullptr);
    return;
  }
  // What the batch printed before the line goes ahead of it in its block.
  line.block = output_.splitOffBlock();
  waitingLines_.push_back(line);
}

bool ConversionQueue::stopped() {
  if (hostStopRequested()) stopped_ = true;
  return stopped_;
}

int ConversionQueue::failedSideBySide() const {
  return static_cast<int>(std::count(outcomes_.begin(), outcomes_.end(), Outcome::Failed));
}
