// The two halves of one conversion around its converter: preparing it
// (composing the converter's command, checking it and echoing it) and
// finishing it (checking what was written, cleaning up after a failure,
// the closing line). Only the conversion queue runs the converter between
// them, for every -jobs and for -n.
#ifndef BROVANTA_JOBS_CONVERSION_H_
#define BROVANTA_JOBS_CONVERSION_H_

#include <string>
#include <vector>

#include "core/ordered-output.h"
#include "host/processes.h"
#include "jobs/created-outputs.h"
#include "jobs/file-conversion.h"
#include "jobs/output-directory-names.h"
#include "jobs/output-set.h"
#include "jobs/run-plan.h"

// How a conversion ended.
enum class ConversionOutcome {
  // The converter ended with status 0 and left a finished output (an
  // empty file is none).
  Finished,
  // It failed, reported on output. What it wrote that did not exist before
  // is removed.
  Failed,
  // A stop request ended its converter; what it wrote is removed.
  Interrupted,
};

// A conversion whose command has been composed and echoed, ready to run.
struct PreparedConversion {
  std::string commandLine;
  std::string inputPath;   // as the command names it
  std::string outputPath;  // as the command names it
  OutputSet outputs;       // in the directory text the command names
  CandidateOutputs before;  // what existed just before the converter started
};

enum class Preparation {
  Ready,
  // The file failed before its converter could start (a name that cannot
  // be quoted, a command too long, an output that is the input), reported.
  Failed,
  EndsRun,  // the archiver is needed and cannot be found, reported
};

// Composes the command for file into *prepared, checks it, echoes it and,
// unless plan.settings.dryRun, notes which of its outputs exist, looked up
// in listing, the names of the output directory that a batch lists once
// for all the files of a directory (nullptr: listed here when needed).
Preparation prepareConversion(const RunPlan& plan, const FileConversion& file,
                              OutputDirectoryNames* listing, OrderedOutput& output,
                              PreparedConversion* prepared);

// What finishConversion found.
struct FinishedConversion {
  ConversionOutcome outcome = ConversionOutcome::Failed;
  // Finished only: the paths it wrote, in page order.
  std::vector<std::string> written;
};

// After the converter ended as end says: checks what was written, removes
// what a failed conversion made, renames the gz-EPS output, prints the
// closing line into block (nullptr: the running text).
FinishedConversion finishConversion(const PreparedConversion& prepared, const ProcessEnd& end,
                                    OrderedOutput& output, OutputBlock* block);

#endif  // BROVANTA_JOBS_CONVERSION_H_
