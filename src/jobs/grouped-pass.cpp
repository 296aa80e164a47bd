// SPDX-License-Identifier: Apache-2.0
#include "jobs/grouped-pass.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/run-to-end.h"
#include "host/processes.h"
#include "jobs/temporary-directory.h"

namespace {

// How often a group's output is read while it runs: its marks tell which
// document is being converted, and since when.
constexpr long long kGroupReadMilliseconds = 100;

}  // namespace

GroupedPass::GroupedPass(const RunPlan& plan, const ConversionRecipe& recipe, OrderedOutput& output,
                         ConversionCompletion& completion)
    : plan_(plan), output_(output), completion_(completion) {
  kind_ = groupKindOf(plan, recipe, &whyNotGrouped_);
}

void GroupedPass::noteIfAlone(const PreparedConversion& prepared) {
  if (!plan_.settings.grouped || prepared.grouped) return;
  noteNotGrouped(kind_ == GroupKind::None ? whyNotGrouped_ : prepared.notGrouped,
                 prepared.inputPath);
}

void GroupedPass::showPreview(const PreparedConversion& prepared) {
  if (!prepared.grouped) return;
  output_.put(groupedEchoLine(kind_, prepared.inputPath, prepared.outputPath).c_str());
}

void GroupedPass::wait(TakenConversion conversion) {
  Member member;
  member.conversion = std::move(conversion);
  waiting_.push_back(std::move(member));
}

void GroupedPass::shareWaiting(int places) {
  std::vector<Member> waiting = std::move(waiting_);
  waiting_.clear();
  // A document's pages are the work it takes Ghostscript; images are
  // taken as alike.
  std::vector<long long> weights;
  for (const Member& member : waiting) {
    weights.push_back(std::max(1, member.conversion.prepared.outputs.declaredPages()));
  }
  for (const std::vector<std::size_t>& indices : balancedGroups(weights, places)) {
    toStart_.emplace_back();
    for (std::size_t index : indices) toStart_.back().push_back(std::move(waiting[index]));
  }
}

bool GroupedPass::groupToStart() const {
  return std::any_of(toStart_.begin(), toStart_.end(),
                     [](const std::vector<Member>& group) { return !group.empty(); });
}

void GroupedPass::startNextGroup() {
  for (std::vector<Member>& group : toStart_) {
    if (group.empty()) continue;
    startGroup(group);
    return;
  }
}

void GroupedPass::dropUnstarted() {
  for (std::vector<Member>& group : toStart_) {
    for (Member& member : group) completion_.complete(member.conversion, EndKind::NotRun);
  }
  toStart_.clear();
}

void GroupedPass::noteNotGrouped(const std::string& why, const std::string& inputPath) {
  for (auto& [reason, inputs] : notGrouped_) {
    if (reason != why) continue;
    inputs.push_back(inputPath);
    return;
  }
  notGrouped_.emplace_back(why, std::vector<std::string>{inputPath});
}

void GroupedPass::printNotGrouped() {
  for (const auto& [why, inputs] : notGrouped_) {
    output_.print("Not grouped: %d file(s), as %s: %s%s%s\n", static_cast<int>(inputs.size()),
                  why.c_str(), inputs.front().c_str(), inputs.size() > 1 ? " ... " : "",
                  inputs.size() > 1 ? inputs.back().c_str() : "");
  }
  notGrouped_.clear();
}

// Starts the files of waiting in one process and takes them out of
// waiting; what the command cannot carry stays there. A file that no
// group command can carry runs alone.
void GroupedPass::startGroup(std::vector<Member>& waiting) {
  RunningGroup group;
  group.keys = makeGroupKeys(waiting.size());
  std::vector<const PreparedConversion*> prepared;
  const char* whyAlone = nullptr;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    // A Ghostscript document reads its input by a name of its own.
    if (kind_ == GroupKind::Ghostscript &&
        !linkGroupInput(waiting[i].conversion.prepared, group.keys.members[i])) {
      if (i == 0) whyAlone = "its input cannot be linked beside its outputs";
      break;
    }
    prepared.push_back(&waiting[i].conversion.prepared);
  }
  GroupCommand command;
  if (whyAlone == nullptr) {
    command = composeGroupCommand(plan_, kind_, prepared, group.keys);
    // What the command cannot carry waits for the next group; its link
    // goes.
    for (std::size_t i = command.count; i < prepared.size(); ++i) {
      emptyTemporaryDirectory(waiting[i].conversion.prepared.temporaryHeld.get());
    }
    if (command.count == 0) whyAlone = "a group's command cannot carry its paths";
  }
  if (whyAlone != nullptr) {
    noteNotGrouped(whyAlone, waiting.front().conversion.prepared.inputPath);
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
  if (!startProcess(group)) return;
  std::vector<const PreparedConversion*> members;
  for (const Member& member : group.members) members.push_back(&member.conversion.prepared);
  group.split = std::make_unique<GroupOutput>(kind_, members, group.keys);
  groups_.push_back(std::move(group));
}

// Starts group's process; false when it cannot start, and each of its
// files then runs alone, to fail, if it does, with its own message.
bool GroupedPass::startProcess(RunningGroup& group) {
  // A group converts one file at a time: the status line counts that one.
  completion_.countRunning(group.members.front().conversion);
  group.currentSince = std::chrono::steady_clock::now();
  group.spent.assign(group.members.size(), std::chrono::steady_clock::duration::zero());
  ProcessRequest request;
  request.commandText = group.command;
  request.output = ProcessOutput::Captured;
  request.spareTemporaryDirectory = spareDirectory(group.members.front().conversion.prepared);
  ProcessEnd failure;
  group.process = hostStartProcess(request, &failure);
  if (group.process == nullptr) {
    for (Member& member : group.members) {
      noteNotGrouped("their group's converter could not be started (" + failure.error + ")",
                     member.conversion.prepared.inputPath);
      runAlone(std::move(member));
    }
    return false;
  }
  group.ownBlock = output_.splitOffBlock();
  return true;
}

void GroupedPass::addProcesses(std::vector<Subprocess*>* processes) const {
  for (const RunningGroup& group : groups_) processes->push_back(group.process);
}

void GroupedPass::readOutput(RunningGroup& group) {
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

long long GroupedPass::readRunning() {
  const int limit = plan_.settings.timeLimitSeconds;
  long long wait = groups_.empty() ? -1 : kGroupReadMilliseconds;
  for (RunningGroup& group : groups_) {
    readOutput(group);
    if (limit <= 0) continue;
    const long long left = millisecondsUntil(group.currentSince + std::chrono::seconds(limit));
    if (left == 0) hostEndProcess(group.process);
    wait = std::min(wait, left);
  }
  return wait;
}

void GroupedPass::stopRunning() {
  for (RunningGroup& group : groups_) hostStopProcess(group.process);
}

void GroupedPass::finishEnded(bool stopped) {
  for (std::vector<RunningGroup>::size_type i = 0; i < groups_.size();) {
    ProcessEnd end;
    if (hostProcessEnded(groups_[i].process, &end)) {
      finishGroup(i, stopped);
    } else {
      ++i;
    }
  }
}

void GroupedPass::finishGroup(std::vector<RunningGroup>::size_type index, bool stopped) {
  RunningGroup group = std::move(groups_[index]);
  groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(index));
  readOutput(group);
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
  const std::vector<MemberEnd> results = group.split->membersEnded(end);
  for (std::size_t i = 0; i < group.members.size(); ++i) {
    endMember(group.members[i], results[i], group, i, end, stopped);
  }
}

// Ends member, the index-th of group, as result says, from end, how its
// group's process ended; once stopped, a file that would run again alone
// is not run.
void GroupedPass::endMember(Member& member, MemberEnd result, const RunningGroup& group,
                            std::size_t index, const ProcessEnd& end, bool stopped) {
  if (result == MemberEnd::Completed || result == MemberEnd::Interrupted ||
      result == MemberEnd::TimedOut) {
    echo(member);
  }
  // Only what its own conversion writes is kept; anything else is not
  // what it writes alone, and it runs again alone.
  if (result == MemberEnd::Completed) {
    const bool ghostscript = kind_ == GroupKind::Ghostscript;
    WrittenPages pages;
    if ((ghostscript && !group.split->pagesOf(index, &pages)) ||
        !keepOwnOutputs(member.conversion.prepared,
                        ghostscript ? &group.keys.members[index] : nullptr,
                        ghostscript ? &pages : nullptr, output_, member.conversion.block)) {
      result = MemberEnd::RunAlone;
    }
  }
  // What the group printed for a file that runs alone is not its own.
  if (result != MemberEnd::RunAlone) {
    for (const auto& [stream, text] : member.groupText) {
      output_.writeToBlock(member.conversion.block, stream, text.data(), text.size());
    }
  }
  member.groupText.clear();
  if (result == MemberEnd::NotReached || (result == MemberEnd::RunAlone && stopped)) {
    completion_.complete(member.conversion, EndKind::NotRun);
    return;
  }
  if (result == MemberEnd::RunAlone) {
    runAlone(std::move(member));
    return;
  }
  ConversionEnd ending;
  ending.end = end;
  ending.command = &group.command;
  if (result == MemberEnd::Completed) {
    ending.end.kind = ProcessEndKind::Exited;
    ending.end.exitCode = 0;
  } else if (result == MemberEnd::TimedOut) {
    ending.end.kind = ProcessEndKind::TimedOut;
    ending.end.error = timeLimitText(plan_.settings.timeLimitSeconds);
  }
  // The report gives each file its own share of its group's time.
  member.conversion.started = std::chrono::steady_clock::now() - group.spent[index];
  completion_.complete(member.conversion, ending);
}

// A grouped file's first line, once, in its block: what runs it.
void GroupedPass::echo(Member& member) {
  if (member.echoed) return;
  member.echoed = true;
  const PreparedConversion& prepared = member.conversion.prepared;
  output_.put(groupedEchoLine(kind_, prepared.inputPath, prepared.outputPath).c_str(),
              member.conversion.block);
}

// Queues a grouped file to run again alone once a place is free.
void GroupedPass::runAlone(Member member) { alone_.push_back(std::move(member)); }

TakenConversion GroupedPass::takeAlone() {
  Member member = std::move(alone_.front());
  alone_.erase(alone_.begin());
  prepareToRunAlone(&member.conversion.prepared);
  echo(member);
  output_.printTo(member.conversion.block, ">>>%s...\n",
                  member.conversion.prepared.commandLine.c_str());
  return std::move(member.conversion);
}

void GroupedPass::dropAlone() {
  for (Member& member : alone_) completion_.complete(member.conversion, EndKind::NotRun);
  alone_.clear();
}
