// SPDX-License-Identifier: Apache-2.0
// The skip test of a batch: whether an input's output is finished and
// current, so that the input is skipped, or else why it is converted (or,
// where the record shows another input's output in its place, refused).
// The skip line, -update and -n all take their answer from here.
#ifndef BROVANTA_BATCH_OUTPUT_VERDICT_H_
#define BROVANTA_BATCH_OUTPUT_VERDICT_H_

#include <string>

#include "core/conversion-settings.h"
#include "host/files.h"
#include "jobs/output-directory-names.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"

// The existence test of one file pass. A name seen in the output
// directory's listing exists; any other name is looked for exactly, so an
// output made after the listing is still found. A pass whose outputs are
// mostly missing lists the directory only when a conversion needs it.
struct OutputIndex {
  OutputDirectoryNames* names;
  int exactHits = 0;
};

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
  // identity are those it recorded.
  OutputRecord& record;
  const RecordedConversion* recorded;
  bool sameInput;
  // The pass's existence test of outputs.
  OutputIndex* index;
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
    OverwriteEvery,       // "-overwrite converts every file"
    NoOutput,             // "it has no output"
    EmptyOutput,          // "its output X is empty"
    MissingPage,          // "page N of its output is missing"
    InputNewer,           // -update: "its input is newer than its output"
    OptionsChanged,       // -update: "its options have changed: A -> B"
    ConverterChanged,     // -update: "its converter, device or types have changed"
  };
  Kind kind = Kind::Skip;
  // Why the input is not skipped, as -n says it; empty for Skip.
  std::string reason;
  // RefuseOthersOutput, ReplaceOthersOutput: the name in the output
  // directory (without directory) that the record shows as written by
  // the input at otherInput (its path as a user reads it).
  std::string othersOutput;
  std::string otherInput;

  bool skipped() const { return kind == Kind::Skip; }
  bool refused() const { return kind == Kind::RefuseOthersOutput; }
};

// The verdict on the input inputs.inputName, whose outputs are outputs:
// with -overwrite, converted (over another input's output, too); else
// refused when the record shows another input's output in place of one of
// its names; skipped when the record shows its conversion by this recipe
// finished and unchanged, without the input opened; converted when an
// output that proves it finished is missing or empty (ImageMagick's first
// scene stands for the plain output, every declared page must be there);
// with -update also when the output is older than the input or the record
// shows another recipe; skipped otherwise.
OutputVerdict outputVerdict(const OutputSet& outputs, const VerdictInputs& inputs);

#endif  // BROVANTA_BATCH_OUTPUT_VERDICT_H_
