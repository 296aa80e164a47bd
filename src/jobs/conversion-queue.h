// SPDX-License-Identifier: Apache-2.0
// The one way every conversion runs: prepared, started, waited for and
// finished here, for every -jobs and for -n. With one place the converter
// writes to the console and each conversion is waited for before start
// returns; with more, conversions run side by side with their output
// captured, and the output is kept in the order of one at a time. With -n
// nothing is started: each prepared conversion is shown as one that would
// be converted, as a real run's conversion would be shown.
//
// With -group, the files of a batch pass that a group can convert wait
// until the pass ends (endPass) and then run in groups, one converter
// process for each, as many at once as there are places. Each file keeps
// its own block of lines in the order of the pass, its own outcome and
// its own report record; a file its group did not finish runs again
// alone, to its own message and outcome.
#ifndef BROVANTA_JOBS_CONVERSION_QUEUE_H_
#define BROVANTA_JOBS_CONVERSION_QUEUE_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ordered-output.h"
#include "jobs/conversion-group.h"
#include "jobs/conversion.h"
#include "jobs/file-conversion.h"
#include "jobs/grouping.h"
#include "jobs/run-plan.h"
#include "jobs/run-report.h"

struct Subprocess;

// What start did with a file.
enum class QueuedConversion {
  // It was started (with -n: shown); its outcome counts in the queue
  // (failed, and the counting lines) once it has finished, at once with
  // one place.
  Started,
  // It failed before its converter could start; reported, and counted by
  // the caller.
  Refused,
  // A stop request came: nothing was started.
  NotStarted,
};

class ConversionQueue {
 public:
  // plan, output and report outlive the queue; every file's outcome goes
  // to report. places: how many conversions may run at once (1: each is
  // waited for); fewer when the descriptors this program may open allow
  // fewer.
  ConversionQueue(const RunPlan& plan, int places, OrderedOutput& output, RunReport& report);
  // Finishes every running conversion.
  ~ConversionQueue();
  ConversionQueue(const ConversionQueue&) = delete;
  ConversionQueue& operator=(const ConversionQueue&) = delete;

  // Converts file: first waits until a place is free, then prepares the
  // conversion (listing: as prepareConversion takes it) and starts its
  // converter; with one place it also waits for it and finishes it. Ends
  // the run, after the running conversions, when the archiver is needed
  // and cannot be found. A file of a batch pass (listing given) that a
  // group can convert is prepared and waits for endPass.
  QueuedConversion start(const FileConversion& file, OutputDirectoryNames* listing = nullptr);

  // The batch pass whose files were given to start has ended: the files
  // waiting for a group are started in groups, as places free up.
  void endPass();

  // Waits for every running conversion and finishes each, with the
  // counting lines waiting for them.
  void finishAll();

  // How many conversions have been started so far. The conversions of a
  // scope of the batch are those numbered from this count at its start to
  // the count at its end.
  int started() const { return static_cast<int>(outcomes_.size()); }

  // A line that counts the failures of a scope: successLine when none
  // failed, else failurePrefix, the number, failureSuffix. The failures
  // are knownFailures plus those of the conversions numbered first to
  // last - 1, so the line is printed, in its place in the order, once all
  // of those have finished: at once when they have (always with one
  // place).
  void printCountingLine(int first, int last, int knownFailures, const std::string& successLine,
                         const std::string& failurePrefix, const std::string& failureSuffix);

  // True once a stop request has been noted: the batch starts nothing
  // more.
  bool stopped();

  // How many of the started conversions have failed or been interrupted
  // so far.
  int failedConversions() const;

 private:
  struct Running {
    int number = 0;  // in the order started
    PreparedConversion prepared;
    // One converter, or one a page range (prepared.ranges), in page order.
    std::vector<Subprocess*> processes;
    OutputBlock* block = nullptr;  // nullptr: the running text (one place)
    ProcessOutput streams = ProcessOutput::Console;
    ConversionStart started;
  };
  // A file that waits for its group, or runs in one.
  struct Member {
    int number = 0;
    PreparedConversion prepared;
    OutputBlock* block = nullptr;
    bool counted = false;  // the report counts it as running
    bool echoed = false;   // its first line is in its block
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
    ConversionStart started;
    // What it has printed so far, split among the members.
    std::unique_ptr<GroupOutput> split;
    // The member being converted, since when, and each member's own time.
    std::size_t current = 0;
    ConversionStart currentSince;
    std::vector<std::chrono::steady_clock::duration> spent;
  };
  struct CountingLine {
    int first = 0;
    int last = 0;
    int knownFailures = 0;
    std::string successLine;
    std::string failurePrefix;
    std::string failureSuffix;
    OutputBlock* block = nullptr;  // holds the line's place in the order
  };
  // NotRun: a grouped file that a stop request kept from running; it
  // counts as neither.
  enum class Outcome : unsigned char { Running, Finished, Failed, NotRun };

  std::optional<PreparedConversion> prepareOrRefuse(const FileConversion& file,
                                                    OutputDirectoryNames* listing);
  int numberNext(Outcome outcome);
  void settle(int number, ConversionOutcome outcome);
  bool allFinished(int first, int last);
  void printCounted(const CountingLine& line, OutputBlock* block);
  void printFinishedLines();
  void finish(std::vector<Running>::size_type index);
  bool converterEnded(Running& conversion);
  void waitForRunning();
  // Waits for every running converter, and for the files that run again
  // alone, and finishes each; files waiting for their group still wait.
  void finishRunning();
  int busyPlaces() const;
  void waitForPlace();
  void startGroup(std::vector<Member>& waiting, std::size_t count);
  void finishGroup(std::vector<RunningGroup>::size_type index);
  void readGroupOutput(RunningGroup& group);
  // How long until the next conversion or grouped document passes the
  // time limit, in milliseconds (polling groups for their marks); -1:
  // none. Ends those that have passed it.
  long long endOverdue();
  void echoGrouped(Member& member);
  void finishMember(Member& member, const ProcessEnd& end, const RunningGroup& group,
                    std::chrono::steady_clock::duration spent);
  void runAlone(Member member);
  void startAlone(Member member);
  void launch(Running conversion);
  void drop(Member& member);
  void startWaitingAlone();
  void noteNotGrouped(const std::string& why, const std::string& inputPath);
  void printNotGrouped();

  const RunPlan& plan_;
  OrderedOutput& output_;
  RunReport& report_;
  int places_ = 1;
  bool stopped_ = false;
  GroupKind groupKind_ = GroupKind::None;
  // Why -group does not apply to the run; empty when it does.
  std::string whyNotGrouped_;
  // The files of this pass not grouped, by why, in the order first met.
  std::vector<std::pair<std::string, std::vector<std::string>>> notGrouped_;
  // In the order they were started.
  std::vector<Running> running_;
  std::vector<RunningGroup> groups_;
  // The files of this pass that wait for a group.
  std::vector<Member> waitingForGroup_;
  // Files of a group that run again alone once a place is free.
  std::vector<Member> waitingAlone_;
  // The outcome of every conversion started, by its number.
  std::vector<Outcome> outcomes_;
  // Every conversion numbered below this one has finished.
  std::size_t firstUnfinished_ = 0;
  std::vector<CountingLine> waitingLines_;
};

#endif  // BROVANTA_JOBS_CONVERSION_QUEUE_H_
