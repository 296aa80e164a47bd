// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-queue.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/end-run.h"
#include "core/run-to-end.h"
#include "host/console.h"
#include "host/processes.h"
#include "jobs/output-set.h"

ConversionQueue::ConversionQueue(const RunPlan& plan, int places, OrderedOutput& output,
                                 RunReport& report)
    : plan_(plan), output_(output), report_(report) {
  if (places > 1) places_ = std::min({places, hostProcessRoom(), kMaxProcessesAtOnce});
}

ConversionQueue::~ConversionQueue() { finishAll(); }

// The numbered conversions from first to last - 1 have all finished.
bool ConversionQueue::allFinished(int first, int last) const {
  return running_.empty() || running_.front().number >= last || first >= last;
}

// Gives the next conversion its number.
int ConversionQueue::numberNext(Outcome outcome) {
  outcomes_.push_back(outcome);
  return static_cast<int>(outcomes_.size()) - 1;
}

void ConversionQueue::settle(int number, ConversionOutcome outcome) {
  outcomes_[static_cast<std::size_t>(number)] =
      outcome == ConversionOutcome::Finished ? Outcome::Finished : Outcome::Failed;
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
  if (conversion.streams == ProcessOutput::Captured) {
    takeProcessOutput(conversion.process, [&](const std::string& out, const std::string& err) {
      output_.writeToBlock(conversion.block, OutputStream::Standard, out.data(), out.size());
      output_.writeToBlock(conversion.block, OutputStream::Error, err.data(), err.size());
    });
  }
  ProcessEnd end;
  hostProcessEnded(conversion.process, &end);
  hostReleaseProcess(conversion.process);
  const FinishedConversion finished =
      finishConversion(conversion.prepared, end, output_, conversion.block);
  report_.ended(conversion.prepared, end, finished, conversion.started, conversion.streams);
  if (conversion.block != nullptr) output_.closeBlock(conversion.block);
  settle(conversion.number, finished.outcome);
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

// Prepares file's conversion; a refusal is reported, and the archiver
// that cannot be found ends the run once the running conversions have
// ended and their blocks are printed.
std::optional<PreparedConversion> ConversionQueue::prepareOrRefuse(const FileConversion& file,
                                                                   OutputDirectoryNames* listing) {
  PreparedConversion prepared;
  switch (prepareConversion(plan_, file, listing, started(), output_, &prepared)) {
    case Preparation::Ready:
      return prepared;
    case Preparation::Failed:
      report_.refused(file.inputDirectory + file.inputBaseName + "." + plan_.settings.inputType,
                      file.outputDirectory + OutputSet::plainName(file, plan_.settings.outputType));
      return std::nullopt;
    case Preparation::EndsRun:
      break;
  }
  finishAll();
  endRun();
}

QueuedConversion ConversionQueue::start(const FileConversion& file, OutputDirectoryNames* listing) {
  if (stopped()) return QueuedConversion::NotStarted;
  while (static_cast<int>(running_.size()) >= places_) {
    waitForRunning();
    if (stopped()) return QueuedConversion::NotStarted;
  }
  std::optional<PreparedConversion> prepared = prepareOrRefuse(file, listing);
  if (!prepared) return QueuedConversion::Refused;

  // -n: shown, and counted as a conversion that went well, or that would
  // fail where the run can know it beforehand.
  if (plan_.settings.dryRun) {
    if (file.outputDirectoryUnmade) {
      output_.print("<<<%s => %s would fail: its output directory cannot be made!\n",
                    prepared->inputPath.c_str(), prepared->outputPath.c_str());
      report_.refused(prepared->inputPath, prepared->outputPath);
      numberNext(Outcome::Failed);
      return QueuedConversion::Started;
    }
    output_.print("<<<%s => %s would be converted.\n", prepared->inputPath.c_str(),
                  prepared->outputPath.c_str());
    report_.previewed(*prepared);
    numberNext(Outcome::Finished);
    return QueuedConversion::Started;
  }

  Running conversion;
  conversion.streams = places_ > 1 ? ProcessOutput::Captured : ProcessOutput::Console;
  conversion.number = numberNext(Outcome::Running);
  conversion.prepared = std::move(*prepared);
  ProcessRequest request;
  request.commandText = conversion.prepared.commandLine;
  request.output = conversion.streams;
  conversion.started = report_.starting(conversion.streams);
  ProcessEnd failure;
  conversion.process = hostStartProcess(request, &failure);
  if (conversion.process == nullptr) {
    const FinishedConversion finished =
        finishConversion(conversion.prepared, failure, output_, nullptr);
    report_.ended(conversion.prepared, failure, finished, conversion.started, conversion.streams);
    settle(conversion.number, finished.outcome);
    return QueuedConversion::Started;
  }
  if (conversion.streams == ProcessOutput::Captured) conversion.block = output_.splitOffBlock();
  running_.push_back(std::move(conversion));
  // One place: the converter writes to the console, and is waited for.
  if (places_ == 1) finishAll();
  return QueuedConversion::Started;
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

int ConversionQueue::failedConversions() const {
  return static_cast<int>(std::count(outcomes_.begin(), outcomes_.end(), Outcome::Failed));
}
