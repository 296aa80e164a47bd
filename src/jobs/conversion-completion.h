// SPDX-License-Identifier: Apache-2.0
// A conversion the queue has taken on, from the number it gets to its one
// end. However it ends (its converter ended or could not start, it ran in
// a group or again alone, a stop request kept it from running, -n showed
// it, it was refused) it ends through ConversionCompletion::complete,
// which settles its outcome, tells the report once and closes its block
// once.
#ifndef BROVANTA_JOBS_CONVERSION_COMPLETION_H_
#define BROVANTA_JOBS_CONVERSION_COMPLETION_H_

#include <string>

#include "core/ordered-output.h"
#include "host/processes.h"
#include "jobs/conversion.h"
#include "jobs/counting-lines.h"
#include "jobs/run-report.h"

struct TakenConversion {
  // In the order taken on; -1: none (refused before it could have one).
  int number = -1;
  PreparedConversion prepared;
  OutputBlock* block = nullptr;  // nullptr: the running text
  ProcessOutput streams = ProcessOutput::Captured;
  bool counted = false;  // the report counts it as running
  // Since when its converter has run; for a file converted in a group,
  // less the time the group spent on the others.
  ConversionStart started{};
};

// How a taken conversion ended.
enum class EndKind {
  // Its converter, or its group's, ended as end says, or could not start.
  ConverterEnded,
  // A stop request kept a grouped file from running: what its group
  // wrote for it goes, and it counts as neither finished nor failed.
  NotRun,
  Previewed,      // -n: it would be converted
  PreviewFailed,  // -n: it would fail, as its output directory cannot be made
  // It failed before its converter could start, reported on the output.
  Refused,
};
struct ConversionEnd {
  EndKind kind = EndKind::ConverterEnded;
  ProcessEnd end;  // ConverterEnded only
  // What ran, when not the conversion's own command (its group's).
  const std::string* command = nullptr;
};

class ConversionCompletion {
 public:
  // output, report and lines outlive the completion.
  ConversionCompletion(OrderedOutput& output, RunReport& report, CountingLines& lines)
      : output_(output), report_(report), lines_(lines) {}
  ConversionCompletion(const ConversionCompletion&) = delete;
  ConversionCompletion& operator=(const ConversionCompletion&) = delete;

  // Gives conversion the next number; it counts as running in the
  // counting lines until it has ended.
  void number(TakenConversion& conversion);
  // Its converter, or its group's for it, starts: the status line counts
  // it as running, once however often it starts.
  void countRunning(TakenConversion& conversion);
  // The one end of conversion, as end says.
  void complete(TakenConversion& conversion, const ConversionEnd& end);
  // The same, for an end without a converter's (any but ConverterEnded).
  void complete(TakenConversion& conversion, EndKind kind);

 private:
  OrderedOutput& output_;
  RunReport& report_;
  CountingLines& lines_;
};

// The end of a conversion that ran past the limit, in its line.
std::string timeLimitText(int seconds);

// How long until when, in milliseconds; 0 once it has passed.
long long millisecondsUntil(ConversionStart when);

// Where a converter's captured output goes when no directory for
// temporary files can hold it: the conversion's output directory.
std::string spareDirectory(const PreparedConversion& prepared);

#endif  // BROVANTA_JOBS_CONVERSION_COMPLETION_H_
