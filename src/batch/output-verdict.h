// SPDX-License-Identifier: Apache-2.0
// The skip test of a batch: whether an input's output is finished and
// current, so that the input is skipped, or else why it is converted (or,
// where the record shows another input's output in its place, refused).
// The skip line, -update and -n all take their answer from here.
#ifndef BROVANTA_BATCH_OUTPUT_VERDICT_H_
#define BROVANTA_BATCH_OUTPUT_VERDICT_H_

#include <string>

#include "core/conversion-settings.h"
#include "core/ordered-output.h"
#include "host/files.h"
#include "jobs/file-conversion.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"

// What the verdict on one input rests on besides its output set. The
// caller keeps each for its directory pass; nothing here is copied.
struct VerdictInputs {
  const ConversionSettings& settings;
  // The identity of every conversion's recipe in this run
  // (ConversionRecipe::identity).
  const std::string& recipe;
  // The input's directory text (empty or ending with kDirSeparator) and
  // its file name as the record keys it.
  const std::string& inputDirectory;
  const std::string& inputName;
  // The record of the output directory; recorded its latest conversion of
  // the input, or nullptr; sameInput when the input's size, time and
  // identity are those it recorded; inputChanged when they were read and
  // one of them is not.
  OutputRecord& record;
  const RecordedConversion* recorded;
  bool sameInput;
  bool inputChanged;
  // The output directory held open, or nullptr; looked at only when
  // skipping is on.
  OpenDirectory* openOutputs;
};

// The verdict on one input, with the reason as -n gives it.
struct OutputVerdict {
  enum class Kind {
    Skip,                 // finished and current (or the record shows it so)
    RefuseOthersOutput,   // the record shows another input's output there
    ReplaceOthersOutput,  // the same, with -overwrite: converted over it
    RefuseDirectory,      // "its output X is a directory"
    ReplaceNoFile,        // "its output X is not a regular file": a link, a FIFO
    OverwriteEvery,       // "-overwrite converts every file"
    NoOutput,             // "it has no output"
    EmptyOutput,          // "its output X is empty"
    MissingPage,          // "page N of its output is missing"
    InputNewer,           // -update: "its input is newer than its output"
    InputChanged,         // -update: "its input has changed since it was converted"
    OptionsChanged,       // -update: "its options have changed: A -> B"
    ConverterChanged,     // -update: "its converter, device or types have changed"
    // What the record shows of its earlier conversion no longer serves:
    PageCountChanged,  // "its page count changed: A -> B" (its names changed with it)
  };
  Kind kind = Kind::Skip;
  // Why the input is not skipped, as -n says it; empty for Skip.
  std::string reason;
  // RefuseOthersOutput, ReplaceOthersOutput: the name in the output
  // directory (without directory) that the record shows as written by
  // the input at otherInput (its path as a user reads it).
  // RefuseDirectory, ReplaceNoFile: the name that is no file, in
  // othersOutput.
  std::string othersOutput;
  std::string otherInput;

  bool skipped() const { return kind == Kind::Skip; }
  bool refused() const { return kind == Kind::RefuseOthersOutput || kind == Kind::RefuseDirectory; }
};

// The verdict on the input inputs.inputName, whose outputs are outputs:
// with -overwrite, converted (over another input's output, too); else
// refused when the record shows another input's output in place of one of
// its names, or a directory stands there; skipped when the record shows
// its conversion by this recipe finished and unchanged, without the input
// opened; converted when an output that proves it finished is missing,
// empty or not a regular file (ImageMagick's first scene stands for the
// plain output, every declared page must be there; where the record shows
// the input's earlier files still there under other names, the reason is
// what changed since: its recipe, its page count or the input); with
// -update also when the output is older than the input, the input's
// size, time or identity differ from those recorded, or the record shows
// another recipe; skipped otherwise. Every name is looked at in the directory as
// it is now, never in a listing taken before.
OutputVerdict outputVerdict(const OutputSet& outputs, const VerdictInputs& inputs);

// What the record knows of an input: its latest conversion, or nullptr;
// whether the input is as recorded (sameInput), or was read and is not
// (changed).
struct RecordedInput {
  const RecordedConversion* recorded = nullptr;
  bool sameInput = false;
  bool changed = false;
};

// Looks inputName up in record and, where it is there, reads the input's
// facts (in inputs, held open, or else by path) into file->inputFacts;
// where they are the recorded ones, file's page count comes from the
// record, so that the input need not be opened.
RecordedInput lookUpRecordedInput(OutputRecord& record, const std::string& inputName,
                                  OpenDirectory* inputs, FileConversion* file);

// Prints the line verdict calls for before its input is converted or in
// place of its conversion: the refusal, or the warning over another
// input's output (-n says so in its reason instead) or over a name that
// is no file. inputPath: the input as the lines name it; inputDirectory
// and outputDirectory: as the lines name them. True when the input is
// refused.
bool announceVerdict(const OutputVerdict& verdict, const std::string& inputPath,
                     const std::string& outputDirectory, bool dryRun, OrderedOutput& output);

// Why verdict refuses its input, for the report, in the words of the
// refusal's line; outputDirectory: as that line names it.
std::string refusalReason(const OutputVerdict& verdict, const std::string& outputDirectory);

#endif  // BROVANTA_BATCH_OUTPUT_VERDICT_H_
