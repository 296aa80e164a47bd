// SPDX-License-Identifier: Apache-2.0
// The two halves of one conversion around its converter: preparing it
// (composing the converter's command, checking it and echoing it) and
// finishing it (checking what was written, cleaning up after a failure,
// the closing line). Only the conversion queue and its grouped pass run
// converters between them, for every -jobs; with -n nothing runs, and the
// queue shows what would.
#ifndef BROVANTA_JOBS_CONVERSION_H_
#define BROVANTA_JOBS_CONVERSION_H_

#include <optional>
#include <string>
#include <vector>

#include "core/ordered-output.h"
#include "host/processes.h"
#include "jobs/conversion-recipe.h"
#include "jobs/created-outputs.h"
#include "jobs/file-conversion.h"
#include "jobs/grouping.h"
#include "jobs/output-directory-names.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"
#include "jobs/page-ranges.h"
#include "jobs/run-plan.h"
#include "jobs/temporary-directory.h"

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
//
// A conversion that would replace files that exist lets its converter
// write into a temporary directory inside the output directory instead;
// once it has finished, its files are renamed into place, each replacing
// the old one whole, and what the old set held beyond them is removed. A
// conversion that fails or is stopped leaves the old files as they were.
struct PreparedConversion {
  std::string commandLine;
  std::string inputPath;   // as the command names it
  std::string outputPath;  // where the output goes, as the user asked
  OutputSet outputs;       // what the converter writes, as the command names it
  OutputSet published;     // where the outputs go in the end
  // The temporary directory text outputs lie in; empty when the converter
  // writes in place. What was written there is looked at, moved and
  // removed only through temporaryHeld, the directory as it was made.
  std::string temporaryDirectory;
  HeldDirectory temporaryHeld;
  // Where names that a converter would mangle are given to it as plain
  // ones: a link to the input in the temporary directory, and a link to
  // that directory where its own path would be mangled too; empty when
  // there is none. outputs then carry a plain base name.
  std::string inputLink;
  std::string directoryLink;
  CandidateOutputs before;  // of published: what existed before the converter started
  // The document's pages shared among several converters run at once,
  // each writing its range into the temporary directory under names of
  // its own; empty: commandLine alone converts it. commandLine is still
  // what is shown.
  std::vector<PageRange> ranges;
  // The handed-on options choose its pages: outputs count those.
  bool pagesChosen = false;
  // The record of the output directory: where this conversion's line goes
  // once it has finished (empty: none is written, as with -n or a record
  // that cannot be added to); that line but for its files; and what the
  // record said of this input before, the only files of the directory
  // that a finished conversion may remove.
  std::string recordPath;
  RecordedConversion recording;
  std::optional<RecordedConversion> recorded;
  // It waits to run in a group of its kind (grouping.h): it always writes
  // into its temporary directory, and nothing has been echoed for it.
  // commandLine then is what converts it alone, when its group cannot.
  bool grouped = false;
  // A grouped file whose temporary directory serves its group alone (no
  // output existed): the command that converts it alone in place, as a
  // one-file run does; empty otherwise.
  std::string inPlaceCommandLine;
  // Why a file that was to be grouped is not; empty otherwise.
  std::string notGrouped;
  // Why it failed before its converter could start (Preparation::Failed),
  // as the report gives it.
  std::string refusal;
  // -n: why it would be converted, as its line says; empty otherwise.
  std::string whyConverted;
};

enum class Preparation {
  Ready,
  // The file failed before its converter could start (a name that cannot
  // be quoted, a command too long, an output that is the input), reported.
  Failed,
  EndsRun,  // the archiver is needed and cannot be found, reported
};

// Notes which of file's outputs exist, looked up in listing, the names of
// the output directory that a batch lists once for all the files of a
// directory (nullptr: listed here when needed); composes the command for
// file into *prepared, checks it and echoes it. Unless
// plan.settings.dryRun, makes the temporary directory of a conversion
// that replaces files, named with sequence (unique in the run). With a
// group kind other than None, a file whose names a group can carry is
// prepared to run grouped (prepared->grouped), and not echoed. Its
// commands are composed from recipe, the run's (recipeOf(plan)), which
// the caller makes once for all its conversions.
Preparation prepareConversion(const RunPlan& plan, const ConversionRecipe& recipe,
                              const FileConversion& file, OutputDirectoryNames* listing,
                              int sequence, OrderedOutput& output, PreparedConversion* prepared,
                              GroupKind group = GroupKind::None);

// Readies a grouped file to run by its own command: what its group wrote
// for it goes, and with an inPlaceCommandLine it writes in place, its
// temporary directory removed.
void prepareToRunAlone(PreparedConversion* prepared);

// The converter has left every output that a finished conversion leaves,
// in the place prepared's command names.
bool outputsComplete(const PreparedConversion& prepared);

// What finishConversion found.
struct FinishedConversion {
  ConversionOutcome outcome = ConversionOutcome::Failed;
  // Finished only: the paths it wrote, in page order.
  std::vector<std::string> written;
  // Any other outcome: why, in the words of its closing line.
  std::string reason;
};

// After the converter ended as end says: checks what was written, removes
// what a failed conversion made, renames the gz-EPS output, puts the files
// of a temporary directory into place, removes the files that the record
// shows this input's earlier conversion wrote and this one did not write
// again, unchanged since (any other file named like an earlier output is
// left, with a line), adds the conversion's line to the record, and
// prints the closing line into block (nullptr: the running text).
FinishedConversion finishConversion(const PreparedConversion& prepared, const ProcessEnd& end,
                                    OrderedOutput& output, OutputBlock* block);

#endif  // BROVANTA_JOBS_CONVERSION_H_
