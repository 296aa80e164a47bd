// SPDX-License-Identifier: Apache-2.0
// The files of a batch pass that run grouped (-group). They wait until
// the pass has listed them all, are then shared among groups of about the
// same work, and each group runs as one converter process, started as the
// queue, which holds the places, frees one. Each file keeps its own block
// of lines in the order of the pass, its own outcome and its own report
// record. A file its group did not finish is readied to run again alone,
// by its own command and to its own message and outcome, which the queue
// runs as any other file once a place is free. At the end of the pass a
// line says which of its files ran alone, and why.
#ifndef BROVANTA_JOBS_GROUPED_PASS_H_
#define BROVANTA_JOBS_GROUPED_PASS_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ordered-output.h"
#include "host/processes.h"
#include "jobs/conversion-completion.h"
#include "jobs/conversion-group.h"
#include "jobs/conversion.h"
#include "jobs/group-output.h"
#include "jobs/grouping.h"
#include "jobs/run-plan.h"

class GroupedPass {
 public:
  // plan, recipe (the run's), output and completion outlive the pass;
  // every file's end goes through completion.
  GroupedPass(const RunPlan& plan, const ConversionRecipe& recipe, OrderedOutput& output,
              ConversionCompletion& completion);
  GroupedPass(const GroupedPass&) = delete;
  GroupedPass& operator=(const GroupedPass&) = delete;

  // How the files of a pass are grouped: None when they are not.
  GroupKind kind() const { return kind_; }

  // The files of a pass as they are prepared.
  // -group was asked for and prepared will not run grouped: noted, for
  // the line at the end of the pass.
  void noteIfAlone(const PreparedConversion& prepared);
  // -n: the line a file that would run grouped is shown by.
  void showPreview(const PreparedConversion& prepared);
  // A numbered file, prepared to run grouped, waits for the end of the
  // pass.
  void wait(TakenConversion conversion);
  bool anyWaiting() const { return !waiting_.empty(); }

  // The end of the pass.
  // Shares the waiting files among groups for places converters at once.
  void shareWaiting(int places);
  // A group of the pass is still to start.
  bool groupToStart() const;
  // Starts the next group to start in one process; the files its command
  // cannot carry wait for the next, a file no group command can carry is
  // readied to run alone.
  void startNextGroup();
  // A stop request keeps the groups not started from running.
  void dropUnstarted();
  // Says once which of the pass's files ran alone, and why.
  void printNotGrouped();

  // The groups that run.
  int runningGroups() const { return static_cast<int>(groups_.size()); }
  void addProcesses(std::vector<Subprocess*>* processes) const;
  // Reads what each running group has printed, and ends a group whose
  // current file has passed the time limit. Returns how long until the
  // next read or time limit, in milliseconds; -1: no group runs.
  long long readRunning();
  // A stop request ends every running group.
  void stopRunning();
  // Finishes each group whose process has ended: its files end, or are
  // readied to run alone, or, once stopped, are not run.
  void finishEnded(bool stopped);

  // The files readied to run again alone.
  bool anyAlone() const { return !alone_.empty(); }
  // The first of them, with its first lines in its block and counted as
  // running, to be run by its own command.
  TakenConversion takeAlone();
  // A stop request keeps them from running.
  void dropAlone();

 private:
  // A file that waits for its group, or runs in one.
  struct Member {
    TakenConversion conversion;
    bool echoed = false;  // its first line is in its block
    // What its group's process printed for it, held until it is known
    // whether it runs again alone (which prints its own).
    std::vector<std::pair<OutputStream, std::string>> groupText;
  };
  struct RunningGroup {
    std::vector<Member> members;
    Subprocess* process = nullptr;
    std::string command;
    GroupKeys keys;
    // What the process printed about none of its members.
    OutputBlock* ownBlock = nullptr;
    // What it has printed so far, split among the members.
    std::unique_ptr<GroupOutput> split;
    // The member being converted, since when, and each member's own time.
    std::size_t current = 0;
    ConversionStart currentSince;
    std::vector<std::chrono::steady_clock::duration> spent;
  };

  void startGroup(std::vector<Member>& waiting);
  bool startProcess(RunningGroup& group);
  void noteNotGrouped(const std::string& why, const std::string& inputPath);
  void readOutput(RunningGroup& group);
  void finishGroup(std::vector<RunningGroup>::size_type index, bool stopped);
  void endMember(Member& member, MemberEnd result, const RunningGroup& group, std::size_t index,
                 const ProcessEnd& end, bool stopped);
  void echo(Member& member);
  void runAlone(Member member);

  const RunPlan& plan_;
  OrderedOutput& output_;
  ConversionCompletion& completion_;
  GroupKind kind_ = GroupKind::None;
  // Why -group does not apply to the run; empty when it does.
  std::string whyNotGrouped_;
  // The files of this pass not grouped, by why, in the order first met.
  std::vector<std::pair<std::string, std::vector<std::string>>> notGrouped_;
  // The files of this pass that wait for its end.
  std::vector<Member> waiting_;
  // Once it has ended: the groups still to start.
  std::vector<std::vector<Member>> toStart_;
  std::vector<RunningGroup> groups_;
  // Files of a group readied to run again alone once a place is free.
  std::vector<Member> alone_;
};

#endif  // BROVANTA_JOBS_GROUPED_PASS_H_
