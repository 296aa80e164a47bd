// SPDX-License-Identifier: Apache-2.0
// The numbers of a run's conversions, in the order they were taken on,
// with what became of each, and the lines that count the failures of a
// scope of the batch: each waits, in its place in the order, until every
// conversion it counts has ended.
#ifndef BROVANTA_JOBS_COUNTING_LINES_H_
#define BROVANTA_JOBS_COUNTING_LINES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "core/ordered-output.h"

// What became of a numbered conversion. NotRun: a grouped file that a
// stop request kept from running; it counts as neither.
enum class NumberedOutcome : unsigned char { Running, Finished, Failed, NotRun };

class CountingLines {
 public:
  // output outlives the lines.
  explicit CountingLines(OrderedOutput& output) : output_(output) {}
  CountingLines(const CountingLines&) = delete;
  CountingLines& operator=(const CountingLines&) = delete;

  // Gives the next conversion its number, with outcome so far.
  int numberNext(NumberedOutcome outcome);
  // Notes the end of the conversion numbered number.
  void note(int number, NumberedOutcome outcome);

  // How many conversions have been numbered so far.
  int count() const { return static_cast<int>(outcomes_.size()); }
  // How many of them have failed or been interrupted so far.
  int failed() const;

  // A line that counts the failures of a scope: successLine when none
  // failed, else failurePrefix, the number, failureSuffix. The failures
  // are knownFailures plus those of the conversions numbered first to
  // last - 1, so the line is printed, in its place in the order, once all
  // of those have ended: at once when they have.
  void printCountingLine(int first, int last, int knownFailures, const std::string& successLine,
                         const std::string& failurePrefix, const std::string& failureSuffix);
  // Prints, each in its place, the waiting lines whose conversions have
  // all ended.
  void printFinishedLines();

 private:
  struct CountingLine {
    int first = 0;
    int last = 0;
    int knownFailures = 0;
    std::string successLine;
    std::string failurePrefix;
    std::string failureSuffix;
    OutputBlock* block = nullptr;  // holds the line's place in the order
  };

  bool allFinished(int first, int last);
  void printCounted(const CountingLine& line, OutputBlock* block);

  OrderedOutput& output_;
  // The outcome of every conversion numbered, by its number.
  std::vector<NumberedOutcome> outcomes_;
  // Every conversion numbered below this one has ended.
  std::size_t firstUnfinished_ = 0;
  std::vector<CountingLine> waitingLines_;
};

#endif  // BROVANTA_JOBS_COUNTING_LINES_H_
