// SPDX-License-Identifier: Apache-2.0
#include "batch/output-verdict.h"

#include <string>
#include <utility>

#include "core/path-naming.h"
#include "host/files.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"

namespace {

using Kind = OutputVerdict::Kind;

OutputVerdict verdict(Kind kind, std::string reason) {
  OutputVerdict made;
  made.kind = kind;
  made.reason = std::move(reason);
  return made;
}

// After this many outputs of one pass were found to exist, the pass is
// taken for a rerun over converted files, and the output directory is
// listed once so that the remaining tests need no search of their own.
constexpr int kHitsBeforeListing = 8;

bool outputExists(const std::string& outputDirectory, const std::string& outputName,
                  OutputIndex* index) {
  if (index->names->listed() && index->names->contains(outputName)) return true;
  FileEntry existing;
  if (!hostFindExact(outputDirectory + outputName, &existing)) return false;
  if (!index->names->listed() && ++index->exactHits >= kHitsBeforeListing) index->names->list();
  return true;
}

// An output that counts for the skip test: any entry of that name but an
// empty file, which a converter leaves when it refused the job.
bool finishedEntryExists(const std::string& outputDirectory, const std::string& name,
                         OutputIndex* index) {
  return !name.empty() && outputExists(outputDirectory, name, index) &&
         !hostIsEmptyFile(outputDirectory + name);
}

// The files a finished conversion leaves, looked for under the names the
// converter gives them: every declared page of page-numbered output (a
// missing or empty one in the middle means the document is not whole),
// ImageMagick's first scene, the renamed gz-EPS file. Returns the verdict
// on what is missing, or Skip when the output is finished.
OutputVerdict missingOutput(const OutputSet& outputs, OutputIndex* index) {
  const std::string& directory = outputs.directory();
  const std::string proof =
      outputs.renamedArchive().empty() ? outputs.firstName() : outputs.renamedArchive();
  if (!finishedEntryExists(directory, proof, index) &&
      !finishedEntryExists(directory, outputs.firstScene(), index)) {
    return outputExists(directory, proof, index)
               ? verdict(Kind::EmptyOutput, "its output " + directory + proof + " is empty")
               : verdict(Kind::NoOutput, "it has no output");
  }
  if (outputs.lastName().empty()) return OutputVerdict();
  // The pages between are looked up in the pass's one listing.
  index->names->list();
  for (int page = outputs.firstNumber() + 1; page <= outputs.declaredPages(); ++page) {
    if (!finishedEntryExists(directory, outputs.numberedName(page), index)) {
      return verdict(Kind::MissingPage,
                     "page " + std::to_string(page) + " of its output is missing");
    }
  }
  return OutputVerdict();
}

// True when path exists and was last modified at since or later.
bool notOlder(const std::string& path, FileTime since) {
  FileTime time;
  return hostModificationTime(path, &time) && !(time < since);
}

bool holdsSomething(const std::string& path) {
  FileTime time;
  return hostModificationTime(path, &time) && !hostIsEmptyFile(path);
}

// The make-like test of -update: true when the output files that prove
// outputs finished (the output, or ImageMagick's first scene when the
// output is missing or empty; the first and the last page of page-numbered
// output) are each at least as new as inputPath; equal times count as
// current, as with make. False when the input's time or one of theirs
// cannot be read. Asked only once missingOutput has found them.
bool outputIsCurrent(const OutputSet& outputs, const std::string& inputPath) {
  FileTime input;
  if (!hostModificationTime(inputPath, &input)) return false;
  // As missingOutput: the first scene stands for an output that is missing
  // or empty (what a converter that refused the job leaves).
  const std::string proof =
      outputs.renamedArchive().empty() ? outputs.firstName() : outputs.renamedArchive();
  const std::string& first = outputs.firstScene().empty() || holdsSomething(outputs.path(proof))
                                 ? proof
                                 : outputs.firstScene();
  if (!notOlder(outputs.path(first), input)) return false;
  return outputs.lastName().empty() || notOlder(outputs.path(outputs.lastName()), input);
}

// The handed-on words as a line shows them: without the blank in front,
// "(none)" for none.
std::string wordsShown(const std::string& handedOn) {
  const std::string::size_type start = handedOn.find_first_not_of(' ');
  return start == std::string::npos ? std::string("(none)") : handedOn.substr(start);
}

// The record's conversion of another input than inputName that wrote one
// of the names of outputs, which is there now; nullptr when there is none.
// *name: that name.
const RecordedConversion* otherInputsOutput(OutputRecord& record, const OutputSet& outputs,
                                            const VerdictInputs& inputs, std::string* name) {
  auto otherWriter = [&](const std::string& candidate) -> const RecordedConversion* {
    const RecordedConversion* writer = record.writerOf(candidate);
    // The input's own latest conversion, as mostly, needs no question to
    // the record.
    if (writer == nullptr || writer == inputs.recorded || writer == record.find(inputs.inputName) ||
        hostIsMissing(outputs.path(candidate))) {
      return nullptr;
    }
    *name = candidate;
    return writer;
  };
  for (const std::string& whole : outputs.wholeNames()) {
    if (const RecordedConversion* writer = otherWriter(whole)) return writer;
  }
  if (outputs.naming() == OutputNaming::Pages && outputs.declaredPages() > 1) {
    for (int page = 1; page <= outputs.declaredPages(); ++page) {
      if (const RecordedConversion* writer = otherWriter(outputs.numberedName(page))) return writer;
    }
  } else if (outputs.numbered()) {
    // As many pages or scenes as the converter writes: every recorded
    // name of the series.
    for (const std::string& recorded : record.namesBeginningWith(outputs.numberedPrefix())) {
      if (!outputs.ownsNumberedName(recorded)) continue;
      if (const RecordedConversion* writer = otherWriter(recorded)) return writer;
    }
  }
  return nullptr;
}

// True when the record shows that the input's conversion by the run's
// recipe wrote files that are all in place and unchanged: the output is
// finished and current, learnt without opening the input.
bool recordShowsCurrent(const VerdictInputs& inputs, const std::string& outputDirectory) {
  const RecordedConversion* recorded = inputs.recorded;
  if (recorded == nullptr || !inputs.sameInput || recorded->recipe != inputs.recipe ||
      recorded->files.empty()) {
    return false;
  }
  for (const RecordedFile& file : recorded->files) {
    if (!unchangedSinceRecorded(outputDirectory, file, inputs.openOutputs)) return false;
  }
  return true;
}

}  // namespace

OutputVerdict outputVerdict(const OutputSet& outputs, const VerdictInputs& inputs) {
  const ConversionSettings& settings = inputs.settings;
  // What the record shows as another input's output is never this one's:
  // refused as colliding names are, or with -overwrite replaced.
  std::string othersOutput;
  if (const RecordedConversion* other =
          otherInputsOutput(inputs.record, outputs, inputs, &othersOutput)) {
    OutputVerdict others =
        verdict(settings.skipExisting ? Kind::RefuseOthersOutput : Kind::ReplaceOthersOutput,
                "its output " + outputs.directory() + othersOutput + " is the output of " +
                    inputs.record.inputPath(*other));
    others.othersOutput = std::move(othersOutput);
    others.otherInput = inputs.record.inputPath(*other);
    return others;
  }
  if (!settings.skipExisting)
    return verdict(Kind::OverwriteEvery, "-overwrite converts every file");
  if (recordShowsCurrent(inputs, outputs.directory())) return OutputVerdict();
  OutputVerdict missing = missingOutput(outputs, inputs.index);
  if (!missing.skipped() || !settings.updateOutdated) return missing;
  if (!outputIsCurrent(outputs, inputs.inputDirectory + inputs.inputName)) {
    return verdict(Kind::InputNewer, "its input is newer than its output");
  }
  const RecordedConversion* recorded = inputs.recorded;
  if (recorded == nullptr || recorded->recipe == inputs.recipe) return OutputVerdict();
  if (recorded->handedOn == settings.passThroughOptions) {
    return verdict(Kind::ConverterChanged, "its converter, device or types have changed");
  }
  return verdict(Kind::OptionsChanged,
                 "its options have changed: " + wordsShown(recorded->handedOn) + " -> " +
                     wordsShown(settings.passThroughOptions));
}
