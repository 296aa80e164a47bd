// SPDX-License-Identifier: Apache-2.0
// The one way every conversion runs: prepared, started, waited for and
// finished here, for every -jobs and for -n. With one place each
// conversion is waited for before start returns (one that waits for its
// group: before its pass has ended), and its converter writes to the
// console, unless the run groups the files of a batch pass: then every
// converter's output waits in its block. With more places, conversions
// run side by side with their output captured, and the output is kept in
// the order of one at a time. With -n nothing is started: each prepared
// conversion is shown as one that would be converted, as a real run's
// conversion would be shown.
//
// The files of a batch pass are given through the pass that openPass
// returns. With -group, those that a group can convert wait until the
// pass ends and then run in groups (GroupedPass), one converter process
// for each, as many at once as there are places.
#ifndef BROVANTA_JOBS_CONVERSION_QUEUE_H_
#define BROVANTA_JOBS_CONVERSION_QUEUE_H_

#include <optional>
#include <string>
#include <vector>

#include "core/ordered-output.h"
#include "jobs/conversion-completion.h"
#include "jobs/conversion-recipe.h"
#include "jobs/conversion.h"
#include "jobs/counting-lines.h"
#include "jobs/file-conversion.h"
#include "jobs/grouped-pass.h"
#include "jobs/output-directory-names.h"
#include "jobs/run-plan.h"
#include "jobs/run-report.h"

struct Subprocess;

// What start did with a file.
enum class QueuedConversion {
  // It was taken on: started, shown (-n), or set waiting for its group.
  // Its outcome counts in the queue (failed, and the counting lines) once
  // it has ended, at once with one place unless it waits for its group.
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

  // The files of one directory pass of the batch, from openPass to its
  // end: the files that wait for a group start then, as places free up.
  // Its end comes with end() or, at the latest, with the handle's.
  class Pass {
   public:
    ~Pass() { end(); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    // As ConversionQueue::start, for a file of the pass; a file that a
    // group can convert is prepared and waits for the end of the pass.
    QueuedConversion start(const FileConversion& file);
    void end();

   private:
    friend class ConversionQueue;
    Pass(ConversionQueue& queue, OutputDirectoryNames& listing)
        : queue_(queue), listing_(listing) {}
    ConversionQueue& queue_;
    OutputDirectoryNames& listing_;
    bool ended_ = false;
  };
  // listing: the names of the pass's output directory, as
  // prepareConversion takes them; it outlives the pass.
  Pass openPass(OutputDirectoryNames& listing) { return Pass(*this, listing); }

  // Converts file, a single named one: waits until a place is free, then
  // prepares the conversion and starts its converter; with one place it
  // also waits for it and finishes it. Ends the run, after the running
  // conversions, when the archiver is needed and cannot be found.
  QueuedConversion start(const FileConversion& file) { return startFile(file, nullptr); }

  // Waits for every running conversion and finishes each, with the
  // counting lines waiting for them.
  void finishAll();

  // Waits for every conversion that runs now, and for the files set to
  // run alone, and finishes each; files waiting for their group still
  // wait. True when there was one: what the directory holds may have
  // changed since it was last looked at.
  bool finishStarted();

  // How many conversions have been taken on so far. The conversions of a
  // scope of the batch are those numbered from this count at its start to
  // the count at its end.
  int started() const { return lines_.count(); }

  // As CountingLines::printCountingLine: printed, in its place in the
  // order, once the conversions it counts have ended (always at once
  // with one place).
  void printCountingLine(int first, int last, int knownFailures, const std::string& successLine,
                         const std::string& failurePrefix, const std::string& failureSuffix) {
    lines_.printCountingLine(first, last, knownFailures, successLine, failurePrefix, failureSuffix);
  }

  // True once a stop request has been noted: the batch starts nothing
  // more.
  bool stopped();

  // How many of the taken conversions have failed or been interrupted so
  // far.
  int failedConversions() const { return lines_.failed(); }

  // What every conversion of the run is asked to do, made once.
  const ConversionRecipe& recipe() const { return recipe_; }

 private:
  struct Running {
    TakenConversion conversion;
    // One converter, or one a page range (prepared.ranges), in page order.
    std::vector<Subprocess*> processes;
  };

  // pass: the batch pass file belongs to; nullptr: a single named file.
  QueuedConversion startFile(const FileConversion& file, Pass* pass);
  void endPass();
  std::optional<PreparedConversion> prepareOrRefuse(const FileConversion& file, Pass* pass);
  QueuedConversion preview(const FileConversion& file, const PreparedConversion& prepared);
  void finish(std::vector<Running>::size_type index);
  bool converterEnded(Running& conversion);
  void waitForRunning();
  // Waits for every running converter, and for the files that run again
  // alone, and finishes each; files waiting for their group still wait.
  void finishRunning();
  int busyPlaces() const;
  void waitForPlace();
  // How long until the next conversion or grouped document passes the
  // time limit, in milliseconds (polling groups for their marks); -1:
  // none. Ends those that have passed it.
  long long endOverdue();
  void startWaitingAlone();
  void launch(TakenConversion conversion);

  const RunPlan& plan_;
  // What every conversion of the run is asked to do, made once.
  const ConversionRecipe recipe_;
  OrderedOutput& output_;
  int places_ = 1;
  bool stopped_ = false;
  CountingLines lines_;
  ConversionCompletion completion_;
  GroupedPass grouped_;
  // In the order they were started.
  std::vector<Running> running_;
};

#endif  // BROVANTA_JOBS_CONVERSION_QUEUE_H_
