// SPDX-License-Identifier: Apache-2.0
// The conversions of a batch, up to settings.jobs at once, their output
// kept in the order of one conversion at a time.
#ifndef BROVANTA_JOBS_CONVERSION_QUEUE_H_
#define BROVANTA_JOBS_CONVERSION_QUEUE_H_

#include <string>
#include <vector>

#include "core/conversion-settings.h"
#include "core/ordered-output.h"
#include "jobs/convert-file.h"
#include "jobs/file-conversion.h"
#include "jobs/run-report.h"

struct Subprocess;

// What start did with a file.
enum class QueuedConversion {
  // Converted, one at a time.
  Finished,
  // Failed before its converter started, or (one at a time) the
  // conversion failed or was interrupted; reported.
  Failed,
  // Its converter runs side by side; its outcome counts in the counting
  // lines once it has finished.
  Running,
  // A stop request came: nothing was started.
  NotStarted,
};

class ConversionQueue {
 public:
  // settings, output and report outlive the queue; every file's outcome
  // goes to report (nullptr: nowhere).
  ConversionQueue(const ConversionSettings& settings, OrderedOutput& output,
                  RunReport* report = nullptr);
  // Finishes every running conversion.
  ~ConversionQueue();
  ConversionQueue(const ConversionQueue&) = delete;
  ConversionQueue& operator=(const ConversionQueue&) = delete;

  // Converts file as convertFile does; with settings.dryRun it only
  // shows the conversion (previewConversion), whatever settings.jobs
  // asks. With settings.jobs of 1 it waits
  // for the converter. With more, it first waits until a place is free
  // (fewer than settings.jobs conversions run, and no more than the
  // descriptors this program may open allow), then starts the converter
  // with its output captured and returns. Ends the run, after the running
  // conversions, when the archiver is needed and cannot be found.
  QueuedConversion start(const FileConversion& file);

  // Waits for every running conversion and finishes each, with the
  // counting lines waiting for them.
  void finishAll();

  // How many conversions have been started side by side so far (none one
  // at a time). The conversions of a scope of the batch are those numbered
  // from this count at its start to the count at its end.
  int started() const { return static_cast<int>(outcomes_.size()); }

  // A line that counts the failures of a scope: successLine when none
  // failed, else failurePrefix, the number, failureSuffix. The failures
  // are knownFailures plus those of the conversions numbered first to
  // last - 1, so the line is printed, in its place in the order, once all
  // of those have finished: at once when they have (always one at a time).
  void printCountingLine(int first, int last, int knownFailures, const std::string& successLine,
                         const std::string& failurePrefix, const std::string& failureSuffix);

  // True once a stop request has been noted: the batch starts nothing
  // more.
  bool stopped();

  // How many of the conversions started side by side have failed or been
  // interrupted so far; the batch's own count leaves them out.
  int failedSideBySide() const;

 private:
  struct Running {
    int number = 0;  // in the order started
    PreparedConversion prepared;
    Subprocess* process = nullptr;
    OutputBlock* block = nullptr;
    ConversionStart started;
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
  enum class Outcome : unsigned char { Running, Finished, Failed };

  bool allFinished(int first, int last) const;
  void printCounted(const CountingLine& line, OutputBlock* block);
  void printFinishedLines();
  void finish(std::vector<Running>::size_type index);
  void waitForRunning();

  const ConversionSettings& settings_;
  OrderedOutput& output_;
  RunReport* report_;
  // How many converters may run at once.
  int places_ = 1;
  bool stopped_ = false;
  // In the order they were started.
  std::vector<Running> running_;
  // The outcome of every conversion started side by side, by its number.
  std::vector<Outcome> outcomes_;
  std::vector<CountingLine> waitingLines_;
};

#endif  // BROVANTA_JOBS_CONVERSION_QUEUE_H_
