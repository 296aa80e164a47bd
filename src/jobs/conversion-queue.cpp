// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-queue.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/end-run.h"
#include "core/run-to-end.h"
#include "host/console.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/conversion-group.h"
#include "jobs/output-set.h"
#include "jobs/page-ranges.h"
#include "jobs/temporary-directory.h"

namespace {

// Where a converter's captured output goes when no directory for
// temporary files can hold it: the conversion's output directory.
std::string spareDirectory(const PreparedConversion& prepared) {
  const std::string& directory = prepared.published.directory();
  return directory.empty() ? std::string(kCurrentDirText) : directory;
}

// How often a group's output is read while it runs: its marks tell which
// document is being converted, and since when.
constexpr long long kGroupReadMilliseconds = 100;

// The end of a conversion that ran past the limit, in its line.
std::string timeLimitText(int seconds) {
  return "it ran past the time limit of " + std::to_string(seconds) +
         (seconds == 1 ? " second" : " seconds");
}

long long millisecondsUntil(ConversionStart when) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(when -
                                                            std::chrono::steady_clock::now());
  return std::max<long long>(0, left.count());
}

}  // namespace

ConversionQueue::ConversionQueue(const RunPlan& plan, int places, OrderedOutput& output,
                                 RunReport& report)
    : plan_(plan), output_(output), report_(report) {
  groupKind_ = groupKindOf(plan, &whyNotGrouped_);
  if (places > 1) places_ = std::min({places, hostProcessRoom(), kMaxProcessesAtOnce});
}

ConversionQueue::~ConversionQueue() { finishAll(); }

// The numbered conversions from first to last - 1 have all finished.
bool ConversionQueue::allFinished(int first, int last) {
  while (firstUnfinished_ < outcomes_.size() && outcomes_[firstUnfinished_] != Outcome::Running) {
    ++firstUnfinished_;
  }
  return first >= last || static_cast<int>(firstUnfinished_) >= last;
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
  // The converters' output in page order; the conversion ends as the
  // first range that failed on its own, else as a stopped one, else well.
  ProcessEnd end;
  bool failed = false;
  for (Subprocess* process : conversion.processes) {
    if (conversion.streams == ProcessOutput::Captured) {
      takeProcessOutput(process, [&](const std::string& out, const std::string& err) {
        output_.writeToBlock(conversion.block, OutputStream::Standard, out.data(), out.size());
        output_.writeToBlock(conversion.block, OutputStream::Error, err.data(), err.size());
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
  if (end.kind == ProcessEndKind::Exited && end.exitCode == 0 &&
      !conversion.prepared.ranges.empty() &&
      !gatherRangePages(conversion.prepared.ranges, conversion.prepared.outputs, &problem)) {
    output_.printTo(conversion.block, "Error: %s!\n", problem.c_str());
  }
  if (end.kind == ProcessEndKind::TimedOut) {
    end.error = timeLimitText(plan_.settings.timeLimitSeconds);
  }
  const FinishedConversion finished =
      finishConversion(conversion.prepared, end, output_, conversion.block);
  report_.ended(conversion.prepared, end, finished, conversion.started, conversion.streams);
  if (conversion.block != nullptr) output_.closeBlock(conversion.block);
  settle(conversion.number, finished.outcome);
  printFinishedLines();
}

int ConversionQueue::busyPlaces() const {
  std::size_t busy = groups_.size();
  for (const Running& conversion : running_) busy += conversion.processes.size();
  return static_cast<int>(busy);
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
  for (const RunningGroup& group : groups_) processes.push_back(group.process);
  hostWaitForProcesses(processes.data(), static_cast<int>(processes.size()), endOverdue());
  endOverdue();
  if (hostStopRequested()) {
    stopped_ = true;
    for (Running& conversion : running_) {
      for (Subprocess* process : conversion.processes) hostStopProcess(process);
    }
    for (RunningGroup& group : groups_) hostStopProcess(group.process);
  }
  for (std::vector<Running>::size_type i = 0; i < running_.size();) {
    if (converterEnded(running_[i])) {
      finish(i);
    } else {
      ++i;
    }
  }
  for (std::vector<RunningGroup>::size_type i = 0; i < groups_.size();) {
    ProcessEnd end;
    if (hostProcessEnded(groups_[i].process, &end)) {
      finishGroup(i);
    } else {
      ++i;
    }
  }
}

void ConversionQueue::readGroupOutput(RunningGroup& group) {
  const GroupOutput::Take take = [&](std::size_t i, OutputStream stream, const std::string& text) {
    if (i >= group.members.size()) {
      output_.writeToBlock(group.ownBlock, stream, text.data(), text.size());
      return;
    }
    std::vector<std::pair<OutputStream, std::string>>& held = group.members[i].groupText;
    if (held.empty() || held.back().first != stream) held.emplace_back(stream, std::string());
    held.back().second += text;
  };
  takeProcessOutput(group.process, [&](const std::string& out, const std::string& err) {
    group.split->feed(OutputStream::Standard, out, take);
    group.split->feed(OutputStream::Error, err, take);
  });
  const std::size_t current = group.split->current();
  if (current == group.current) return;
  const ConversionStart now = std::chrono::steady_clock::now();
  group.spent[group.current] += now - group.currentSince;
  group.current = current;
  group.currentSince = now;
}

long long ConversionQueue::endOverdue() {
  const int limit = plan_.settings.timeLimitSeconds;
  long long wait = groups_.empty() ? -1 : kGroupReadMilliseconds;
  auto nearer = [&wait](long long left) { wait = wait < 0 ? left : std::min(wait, left); };
  for (RunningGroup& group : groups_) {
    readGroupOutput(group);
    if (limit <= 0) continue;
    const long long left = millisecondsUntil(group.currentSince + std::chrono::seconds(limit));
    if (left == 0) hostEndProcess(group.process);
    nearer(left);
  }
  if (limit <= 0) return wait;
  for (Running& conversion : running_) {
    const long long left = millisecondsUntil(conversion.started + std::chrono::seconds(limit));
    if (left == 0) {
      for (Subprocess* process : conversion.processes) hostEndProcess(process);
    }
    nearer(left);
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
                                                                   OutputDirectoryNames* listing) {
  PreparedConversion prepared;
  const GroupKind group = listing != nullptr ? groupKind_ : GroupKind::None;
  switch (prepareConversion(plan_, file, listing, started(), output_, &prepared, group)) {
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
  // A file that may wait for a group is prepared before any wait.
  const bool mayGroup = groupKind_ != GroupKind::None && listing != nullptr;
  if (!mayGroup) {
    waitForPlace();
    if (stopped()) return QueuedConversion::NotStarted;
  }
  // A file that does not wait for a group may share its pages among the
  // places free now.
  FileConversion placed = file;
  if (!mayGroup) placed.places = places_ - busyPlaces();
  std::optional<PreparedConversion> prepared = prepareOrRefuse(placed, listing);
  if (!prepared) return QueuedConversion::Refused;
  if (plan_.settings.grouped && listing != nullptr && !prepared->grouped) {
    noteNotGrouped(groupKind_ == GroupKind::None ? whyNotGrouped_ : prepared->notGrouped,
                   prepared->inputPath);
  }

  // -n: shown, and counted as a conversion that went well, or that would
  // fail where the run can know it beforehand.
  if (plan_.settings.dryRun) {
    if (prepared->grouped) {
      output_.put(groupedEchoLine(groupKind_, prepared->inputPath, prepared->outputPath).c_str());
    }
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

  if (prepared->grouped) {
    Member member;
    member.number = numberNext(Outcome::Running);
    member.prepared = std::move(*prepared);
    member.block = output_.splitOffBlock();
    waitingForGroup_.push_back(std::move(member));
    return QueuedConversion::Started;
  }
  if (mayGroup) {
    waitForPlace();
    if (stopped()) {
      if (!prepared->temporaryDirectory.empty()) {
        removeTemporaryDirectory(prepared->temporaryDirectory, nullptr, nullptr);
      }
      return QueuedConversion::NotStarted;
    }
  }

  Running conversion;
  // Beside files that wait for their group, a converter's output waits in
  // its block too.
  conversion.streams = places_ > 1 || mayGroup ? ProcessOutput::Captured : ProcessOutput::Console;
  conversion.number = numberNext(Outcome::Running);
  conversion.prepared = std::move(*prepared);
  conversion.started = report_.starting(conversion.streams);
  if (conversion.streams == ProcessOutput::Captured) conversion.block = output_.splitOffBlock();
  launch(std::move(conversion));
  // One place: the converter is waited for.
  if (places_ == 1) finishRunning();
  return QueuedConversion::Started;
}

void ConversionQueue::endPass() {
  std::vector<Member> waiting = std::move(waitingForGroup_);
  waitingForGroup_.clear();
  // A document's pages are the work it takes Ghostscript; images are
  // taken as alike.
  std::vector<long long> weights;
  for (const Member& member : waiting) {
    weights.push_back(std::max(1, member.prepared.outputs.declaredPages()));
  }
  std::vector<std::vector<Member>> groups;
  for (const std::vector<std::size_t>& indices : balancedGroups(weights, places_)) {
    groups.emplace_back();
    for (std::size_t index : indices) groups.back().push_back(std::move(waiting[index]));
  }
  for (std::vector<Member>& group : groups) {
    while (!group.empty()) {
      waitForPlace();
      if (stopped()) break;
      startGroup(group, group.size());
    }
  }
  // A stop request keeps the rest from running.
  for (std::vector<Member>& group : groups) {
    for (Member& member : group) drop(member);
  }
  if (places_ == 1) finishRunning();
  printNotGrouped();
}

void ConversionQueue::noteNotGrouped(const std::string& why, const std::string& inputPath) {
  for (auto& [reason, inputs] : notGrouped_) {
    if (reason != why) continue;
    inputs.push_back(inputPath);
    return;
  }
  notGrouped_.emplace_back(why, std::vector<std::string>{inputPath});
}

// Says once, at the end of a pass, which of its files ran alone and why.
void ConversionQueue::printNotGrouped() {
  for (const auto& [why, inputs] : notGrouped_) {
    output_.print("Not grouped: %d file(s), as %s: %s%s%s\n", static_cast<int>(inputs.size()),
                  why.c_str(), inputs.front().c_str(), inputs.size() > 1 ? " ... " : "",
                  inputs.size() > 1 ? inputs.back().c_str() : "");
  }
  notGrouped_.clear();
}

// Starts the first count files of waiting in one process and takes them
// out of waiting; what the command cannot carry stays there. A file that
// no group command can carry runs alone.
void ConversionQueue::startGroup(std::vector<Member>& waiting, std::size_t count) {
  RunningGroup group;
  group.keys = makeGroupKeys(count);
  std::vector<const PreparedConversion*> prepared;
  for (std::size_t i = 0; i < count; ++i) {
    // A Ghostscript document reads its input by a name of its own.
    if (groupKind_ == GroupKind::Ghostscript &&
        !linkGroupInput(waiting[i].prepared, group.keys.members[i])) {
      if (i > 0) break;
      noteNotGrouped("its input cannot be linked beside its outputs",
                     waiting.front().prepared.inputPath);
      Member alone = std::move(waiting.front());
      waiting.erase(waiting.begin());
      runAlone(std::move(alone));
      return;
    }
    prepared.push_back(&waiting[i].prepared);
  }
  const GroupCommand command = composeGroupCommand(plan_, groupKind_, prepared, group.keys);
  // What the command cannot carry waits for the next group; its link goes.
  for (std::size_t i = command.count; i < prepared.size(); ++i) {
    emptyTemporaryDirectory(waiting[i].prepared.temporaryDirectory);
  }
  if (command.count == 0) {
    noteNotGrouped("a group's command cannot carry its paths", waiting.front().prepared.inputPath);
    Member alone = std::move(waiting.front());
    waiting.erase(waiting.begin());
    runAlone(std::move(alone));
    return;
  }
  group.keys.members.resize(command.count);
  group.members.assign(std::make_move_iterator(waiting.begin()),
                       std::make_move_iterator(waiting.begin() +
                                               static_cast<std::ptrdiff_t>(command.count)));
  waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(command.count));
  group.command = command.text;
  // A group converts one file at a time: the status line counts that one.
  report_.starting(ProcessOutput::Captured);
  group.members.front().counted = true;
  group.started = std::chrono::steady_clock::now();
  group.currentSince = group.started;
  group.spent.assign(group.members.size(), std::chrono::steady_clock::duration::zero());
  ProcessRequest request;
  request.commandText = group.command;
  request.output = ProcessOutput::Captured;
  request.spareTemporaryDirectory = spareDirectory(group.members.front().prepared);
  ProcessEnd failure;
  group.process = hostStartProcess(request, &failure);
  if (group.process == nullptr) {
    // Each file then fails on its own, with its own message.
    for (Member& member : group.members) runAlone(std::move(member));
    return;
  }
  group.ownBlock = output_.splitOffBlock();
  std::vector<const PreparedConversion*> members;
  for (const Member& member : group.members) members.push_back(&member.prepared);
  group.split = std::make_unique<GroupOutput>(groupKind_, members, group.keys);
  groups_.push_back(std::move(group));
}

void ConversionQueue::finishGroup(std::vector<RunningGroup>::size_type index) {
  RunningGroup group = std::move(groups_[index]);
  groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(index));
  readGroupOutput(group);
  group.split->flush([&](std::size_t i, OutputStream stream, const std::string& text) {
    if (i >= group.members.size()) {
      output_.writeToBlock(group.ownBlock, stream, text.data(), text.size());
      return;
    }
    group.members[i].groupText.emplace_back(stream, text);
  });
  group.spent[group.current] += std::chrono::steady_clock::now() - group.currentSince;
  output_.closeBlock(group.ownBlock);
  ProcessEnd end;
  hostProcessEnded(group.process, &end);
  hostReleaseProcess(group.process);
  std::vector<MemberEnd> results = group.split->settle(end);
  for (std::size_t i = 0; i < group.members.size(); ++i) {
    Member& member = group.members[i];
    // Only what its own conversion writes is kept; anything else is not
    // what it writes alone.
    // Only what its own conversion writes is kept; anything else is not
    // what it writes alone, and it runs again alone.
    if (results[i] == MemberEnd::Completed || results[i] == MemberEnd::Interrupted ||
        results[i] == MemberEnd::TimedOut) {
      echoGrouped(member);
    }
    if (results[i] == MemberEnd::Completed &&
        !keepOwnOutputs(member.prepared,
                        groupKind_ == GroupKind::Ghostscript ? &group.keys.members[i] : nullptr,
                        output_, member.block)) {
      results[i] = MemberEnd::RunAlone;
    }
    // What the group printed for a file that runs alone is not its own.
    if (results[i] != MemberEnd::RunAlone) {
      for (const auto& [stream, text] : member.groupText) {
        output_.writeToBlock(member.block, stream, text.data(), text.size());
      }
    }
    member.groupText.clear();
    switch (results[i]) {
      case MemberEnd::Completed:
      case MemberEnd::Interrupted:
      case MemberEnd::TimedOut: {
        ProcessEnd memberEnd = end;
        if (results[i] == MemberEnd::Completed) {
          memberEnd.kind = ProcessEndKind::Exited;
          memberEnd.exitCode = 0;
        } else if (results[i] == MemberEnd::TimedOut) {
          memberEnd.kind = ProcessEndKind::TimedOut;
          memberEnd.error = timeLimitText(plan_.settings.timeLimitSeconds);
        }
        finishMember(member, memberEnd, group, group.spent[i]);
        break;
      }
      case MemberEnd::RunAlone:
        if (stopped()) {
          drop(member);
        } else {
          waitingAlone_.push_back(std::move(member));
        }
        break;
      case MemberEnd::NotReached:
        drop(member);
        break;
    }
  }
  printFinishedLines();
}

// A grouped file's first line, once, in its block: what runs it.
void ConversionQueue::echoGrouped(Member& member) {
  if (member.echoed) return;
  member.echoed = true;
  output_.put(
      groupedEchoLine(groupKind_, member.prepared.inputPath, member.prepared.outputPath).c_str(),
      member.block);
}

// Finishes a member of group in its block as end says; spent: the time
// its group spent on it.
void ConversionQueue::finishMember(Member& member, const ProcessEnd& end, const RunningGroup& group,
                                   std::chrono::steady_clock::duration spent) {
  const FinishedConversion finished = finishConversion(member.prepared, end, output_, member.block);
  // The group counts as one conversion running; the report gives each file
  // its own time.
  if (!member.counted) report_.starting(ProcessOutput::Captured);
  report_.ended(member.prepared, end, finished, std::chrono::steady_clock::now() - spent,
                ProcessOutput::Captured, &group.command);
  output_.closeBlock(member.block);
  settle(member.number, finished.outcome);
}

// A grouped file that a stop request kept from running: what its group
// wrote for it goes, and it counts as neither finished nor failed.
void ConversionQueue::drop(Member& member) {
  removeTemporaryDirectory(member.prepared.temporaryDirectory, nullptr, nullptr);
  if (member.counted) report_.dropped();
  output_.closeBlock(member.block);
  outcomes_[static_cast<std::size_t>(member.number)] = Outcome::NotRun;
}

// A grouped file that runs alone once a place is free.
void ConversionQueue::runAlone(Member member) { waitingAlone_.push_back(std::move(member)); }

void ConversionQueue::startWaitingAlone() {
  while (!waitingAlone_.empty() && busyPlaces() < places_ && !stopped()) {
    Member member = std::move(waitingAlone_.front());
    waitingAlone_.erase(waitingAlone_.begin());
    startAlone(std::move(member));
  }
  if (stopped()) {
    for (Member& member : waitingAlone_) drop(member);
    waitingAlone_.clear();
    printFinishedLines();
  }
}

// Runs a grouped file by its own command, in its block, with what its
// group wrote for it gone.
void ConversionQueue::startAlone(Member member) {
  prepareToRunAlone(&member.prepared);
  echoGrouped(member);
  output_.printTo(member.block, ">>>%s...\n", member.prepared.commandLine.c_str());
  if (!member.counted) report_.starting(ProcessOutput::Captured);
  Running conversion;
  conversion.streams = ProcessOutput::Captured;
  conversion.number = member.number;
  conversion.block = member.block;
  conversion.started = std::chrono::steady_clock::now();
  conversion.prepared = std::move(member.prepared);
  launch(std::move(conversion));
}

// Starts conversion's converter, or finishes it at once, in its block,
// when it cannot be started.
void ConversionQueue::launch(Running conversion) {
  std::vector<std::string> commands;
  for (const PageRange& range : conversion.prepared.ranges) commands.push_back(range.commandLine);
  if (commands.empty()) commands.push_back(conversion.prepared.commandLine);
  ProcessEnd failure;
  for (const std::string& command : commands) {
    ProcessRequest request;
    request.commandText = command;
    request.output = conversion.streams;
    request.spareTemporaryDirectory = spareDirectory(conversion.prepared);
    Subprocess* process = hostStartProcess(request, &failure);
    if (process == nullptr) break;
    conversion.processes.push_back(process);
  }
  if (conversion.processes.size() == commands.size()) {
    running_.push_back(std::move(conversion));
    return;
  }
  // A range that cannot start fails the document with the others ended.
  for (Subprocess* process : conversion.processes) hostReleaseProcess(process);
  const FinishedConversion finished =
      finishConversion(conversion.prepared, failure, output_, conversion.block);
  report_.ended(conversion.prepared, failure, finished, conversion.started, conversion.streams);
  if (conversion.block != nullptr) output_.closeBlock(conversion.block);
  settle(conversion.number, finished.outcome);
  printFinishedLines();
}

void ConversionQueue::finishAll() {
  if (!waitingForGroup_.empty()) endPass();
  finishRunning();
}

void ConversionQueue::finishRunning() {
  for (;;) {
    startWaitingAlone();
    if (running_.empty() && groups_.empty()) break;
    waitForRunning();
  }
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
