// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-queue.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/end-run.h"
#include "core/run-to-end.h"
#include "host/console.h"
#include "host/processes.h"
#include "jobs/output-set.h"
#include "jobs/page-ranges.h"
#include "jobs/temporary-directory.h"

ConversionQueue::ConversionQueue(const RunPlan& plan, int places, OrderedOutput& output,
                                 RunReport& report)
    : plan_(plan),
      recipe_(recipeOf(plan)),
      output_(output),
      lines_(output),
      completion_(output, report, lines_),
      grouped_(plan, recipe_, output, completion_) {
  if (places > 1) places_ = std::min({places, hostProcessRoom(), kMaxProcessesAtOnce});
}

ConversionQueue::~ConversionQueue() { finishAll(); }

namespace {

// The lines of one file from its preparing on: with -brief held until its
// block closes; lines that were not split off into a block are shown.
class ConversionText {
 public:
  explicit ConversionText(OrderedOutput& output) : output_(output) {
    output_.beginConversionText();
  }
  ~ConversionText() { output_.endConversionText(); }
  ConversionText(const ConversionText&) = delete;
  ConversionText& operator=(const ConversionText&) = delete;

 private:
  OrderedOutput& output_;
};

}  // namespace

QueuedConversion ConversionQueue::Pass::start(const FileConversion& file) {
  return queue_.startFile(file, this);
}

void ConversionQueue::Pass::end() {
  if (ended_) return;
  ended_ = true;
  queue_.endPass();
}

// Finishes, in its block, the conversion at index; its converter has
// ended.
void ConversionQueue::finish(std::vector<Running>::size_type index) {
  Running conversion = std::move(running_[index]);
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
  TakenConversion& taken = conversion.conversion;
  // The converters' output in page order; the conversion ends as the
  // first range that failed on its own, else as a stopped one, else well.
  ConversionEnd ending;
  ProcessEnd& end = ending.end;
  bool failed = false;
  for (Subprocess* process : conversion.processes) {
    if (taken.streams == ProcessOutput::Captured) {
      takeProcessOutput(process, [&](const std::string& out, const std::string& err) {
        output_.writeToBlock(taken.block, OutputStream::Standard, out.data(), out.size());
        output_.writeToBlock(taken.block, OutputStream::Error, err.data(), err.size());
      });
    }
    ProcessEnd ended;
    hostProcessEnded(process, &ended);
    hostReleaseProcess(process);
    const bool failedAlone = ended.kind == ProcessEndKind::TimedOut ||
                             (ended.kind != ProcessEndKind::Interrupted && ended.exitCode != 0);
    if (!failed && (failedAlone || ended.kind == ProcessEndKind::Interrupted)) {
      end = ended;
      failed = failedAlone;
    }
  }
  std::string problem;
  if (end.kind == ProcessEndKind::Exited && end.exitCode == 0 && !taken.prepared.ranges.empty() &&
      !gatherRangePages(taken.prepared.ranges, taken.prepared.outputs,
                        taken.prepared.temporaryHeld.get(), &problem)) {
    output_.printTo(taken.block, "Error: %s!\n", problem.c_str());
  }
  if (end.kind == ProcessEndKind::TimedOut) {
    end.error = timeLimitText(plan_.settings.timeLimitSeconds);
  }
  completion_.complete(taken, ending);
}

int ConversionQueue::busyPlaces() const {
  int busy = grouped_.runningGroups();
  for (const Running& conversion : running_) busy += static_cast<int>(conversion.processes.size());
  return busy;
}

// True once every converter of conversion has ended. A page range that
// failed ends the others: the document has failed.
bool ConversionQueue::converterEnded(Running& conversion) {
  bool allEnded = true;
  bool failed = false;
  for (Subprocess* process : conversion.processes) {
    ProcessEnd end;
    if (!hostProcessEnded(process, &end)) {
      allEnded = false;
    } else if (end.kind == ProcessEndKind::TimedOut ||
               (end.kind != ProcessEndKind::Interrupted && end.exitCode != 0)) {
      failed = true;
    }
  }
  if (failed && !allEnded) {
    for (Subprocess* process : conversion.processes) hostStopProcess(process);
  }
  return allEnded;
}

// Waits until a running converter has ended and finishes each one that
// has. On a stop request every running converter is ended.
void ConversionQueue::waitForRunning() {
  std::vector<Subprocess*> processes;
  for (const Running& conversion : running_) {
    processes.insert(processes.end(), conversion.processes.begin(), conversion.processes.end());
  }
  grouped_.addProcesses(&processes);
  hostWaitForProcesses(processes.data(), static_cast<int>(processes.size()), endOverdue());
  endOverdue();
  if (hostStopRequested()) {
    stopped_ = true;
    for (Running& conversion : running_) {
      for (Subprocess* process : conversion.processes) hostStopProcess(process);
    }
    grouped_.stopRunning();
  }
  for (std::vector<Running>::size_type i = 0; i < running_.size();) {
    if (converterEnded(running_[i])) {
      finish(i);
    } else {
      ++i;
    }
  }
  grouped_.finishEnded(stopped());
}

long long ConversionQueue::endOverdue() {
  const int limit = plan_.settings.timeLimitSeconds;
  long long wait = grouped_.readRunning();
  if (limit <= 0) return wait;
  for (Running& conversion : running_) {
    const TakenConversion& taken = conversion.conversion;
    const long long left = millisecondsUntil(taken.started + std::chrono::seconds(limit));
    if (left == 0) {
      for (Subprocess* process : conversion.processes) hostEndProcess(process);
    }
    wait = wait < 0 ? left : std::min(wait, left);
  }
  return wait;
}

// Waits until a place is free, starting the files that wait to run alone
// as places free up.
void ConversionQueue::waitForPlace() {
  for (;;) {
    startWaitingAlone();
    if (busyPlaces() < places_ || stopped()) return;
    waitForRunning();
  }
}

// Prepares file's conversion; a refusal is reported, and the archiver
// that cannot be found ends the run once the running conversions have
// ended and their blocks are printed.
std::optional<PreparedConversion> ConversionQueue::prepareOrRefuse(const FileConversion& file,
                                                                   Pass* pass) {
  PreparedConversion prepared;
  OutputDirectoryNames* listing = pass != nullptr ? &pass->listing_ : nullptr;
  const GroupKind group = pass != nullptr ? grouped_.kind() : GroupKind::None;
  switch (prepareConversion(plan_, recipe_, file, listing, started(), output_, &prepared, group)) {
    case Preparation::Ready:
      return prepared;
    case Preparation::Failed: {
      TakenConversion refused;
      refused.prepared.inputPath =
          file.inputDirectory + file.inputBaseName + "." + plan_.settings.inputType;
      refused.prepared.outputPath =
          file.outputDirectory + OutputSet::plainName(file, plan_.settings.outputType);
      refused.prepared.refusal = prepared.refusal;
      completion_.complete(refused, EndKind::Refused);
      return std::nullopt;
    }
    case Preparation::EndsRun:
      break;
  }
  finishAll();
  endRun();
}

// -n: prepared is shown, and counted as a conversion that went well, or
// that would fail where the run can know it beforehand.
QueuedConversion ConversionQueue::preview(const FileConversion& file,
                                          const PreparedConversion& prepared) {
  grouped_.showPreview(prepared);
  TakenConversion shown;
  shown.prepared = prepared;
  completion_.number(shown);
  if (file.outputDirectoryUnmade) {
    output_.print("<<<%s => %s would fail: its output directory cannot be made!\n",
                  prepared.inputPath.c_str(), prepared.outputPath.c_str());
    completion_.complete(shown, EndKind::PreviewFailed);
    return QueuedConversion::Started;
  }
  output_.print("<<<%s => %s would be converted.\n", prepared.inputPath.c_str(),
                prepared.outputPath.c_str());
  completion_.complete(shown, EndKind::Previewed);
  return QueuedConversion::Started;
}

QueuedConversion ConversionQueue::startFile(const FileConversion& file, Pass* pass) {
  if (stopped()) return QueuedConversion::NotStarted;
  // A file that may wait for a group is prepared before any wait.
  const bool mayGroup = grouped_.kind() != GroupKind::None && pass != nullptr;
  if (!mayGroup) {
    waitForPlace();
    if (stopped()) return QueuedConversion::NotStarted;
  }
  // A file that does not wait for a group may share its pages among the
  // places free now.
  FileConversion placed = file;
  if (!mayGroup) placed.places = places_ - busyPlaces();
  const ConversionText text(output_);
  std::optional<PreparedConversion> prepared = prepareOrRefuse(placed, pass);
  if (!prepared) return QueuedConversion::Refused;
  if (pass != nullptr) grouped_.noteIfAlone(*prepared);
  if (plan_.settings.dryRun) return preview(file, *prepared);

  TakenConversion conversion;
  if (prepared->grouped) {
    completion_.number(conversion);
    conversion.prepared = std::move(*prepared);
    conversion.block = output_.splitOffBlock();
    grouped_.wait(std::move(conversion));
    return QueuedConversion::Started;
  }
  if (mayGroup) {
    waitForPlace();
    if (stopped()) {
      if (!prepared->temporaryDirectory.empty()) {
        removeTemporaryDirectory(prepared->temporaryHeld.get(), prepared->temporaryDirectory,
                                 nullptr, nullptr);
      }
      return QueuedConversion::NotStarted;
    }
  }
  // Beside files that wait for their group, a converter's output waits in
  // its block too.
  // So does the output of one that -brief may drop.
  conversion.streams = places_ > 1 || mayGroup || output_.showsOnlyFailures()
                           ? ProcessOutput::Captured
                           : ProcessOutput::Console;
  completion_.number(conversion);
  conversion.prepared = std::move(*prepared);
  if (conversion.streams == ProcessOutput::Captured) conversion.block = output_.splitOffBlock();
  launch(std::move(conversion));
  // One place: the converter is waited for.
  if (places_ == 1) finishRunning();
  return QueuedConversion::Started;
}

void ConversionQueue::endPass() {
  grouped_.shareWaiting(places_);
  while (grouped_.groupToStart()) {
    waitForPlace();
    if (stopped()) break;
    grouped_.startNextGroup();
  }
  // A stop request keeps the rest from running.
  grouped_.dropUnstarted();
  if (places_ == 1) finishRunning();
  grouped_.printNotGrouped();
}

void ConversionQueue::startWaitingAlone() {
  while (grouped_.anyAlone() && busyPlaces() < places_ && !stopped()) {
    launch(grouped_.takeAlone());
  }
  if (stopped()) {
    grouped_.dropAlone();
    lines_.printFinishedLines();
  }
}

// Starts conversion's converter, or ends it at once, in its block, when
// it cannot be started.
void ConversionQueue::launch(TakenConversion conversion) {
  completion_.countRunning(conversion);
  conversion.started = std::chrono::steady_clock::now();
  std::vector<std::string> commands;
  for (const PageRange& range : conversion.prepared.ranges) commands.push_back(range.commandLine);
  if (commands.empty()) commands.push_back(conversion.prepared.commandLine);
  Running running;
  ConversionEnd failure;
  for (const std::string& command : commands) {
    ProcessRequest request;
    request.commandText = command;
    request.output = conversion.streams;
    request.spareTemporaryDirectory = spareDirectory(conversion.prepared);
    Subprocess* process = hostStartProcess(request, &failure.end);
    if (process == nullptr) break;
    running.processes.push_back(process);
  }
  if (running.processes.size() == commands.size()) {
    running.conversion = std::move(conversion);
    running_.push_back(std::move(running));
    return;
  }
  // A range that cannot start fails the document with the others ended.
  for (Subprocess* process : running.processes) hostReleaseProcess(process);
  completion_.complete(conversion, failure);
}

void ConversionQueue::finishAll() {
  // A run the archiver ends ends its pass too.
  if (grouped_.anyWaiting()) endPass();
  finishRunning();
}

bool ConversionQueue::finishStarted() {
  const bool any = !running_.empty() || grouped_.runningGroups() > 0 || grouped_.anyAlone();
  if (any) finishRunning();
  return any;
}

void ConversionQueue::finishRunning() {
  for (;;) {
    startWaitingAlone();
    if (running_.empty() && grouped_.runningGroups() == 0) break;
    waitForRunning();
  }
}

bool ConversionQueue::stopped() {
  if (hostStopRequested()) stopped_ = true;
  return stopped_;
}
