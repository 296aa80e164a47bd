// SPDX-License-Identifier: Apache-2.0
#include "batch/output-verdict.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/path-naming.h"
#include "host/directories.h"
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

// What stands under an output's name at this moment.
enum class Entry {
  Missing,
  Empty,     // an empty file, which a converter leaves when it refused the job
  Finished,  // a regular file that holds something (a link to one counts as it)
  NoFile,    // a dangling link, a FIFO, a device: renaming over it replaces it
  Directory  // a directory itself, which a finished output cannot replace
};

Entry entryAt(const std::string& path) {
  FileFacts facts;
  if (hostFileFacts(path, &facts)) {
    if (facts.regular) return facts.size > 0 ? Entry::Finished : Entry::Empty;
    // A link to a directory is replaced as a link.
    return hostIsDirectoryItself(path) ? Entry::Directory : Entry::NoFile;
  }
  return hostIsMissing(path) ? Entry::Missing : Entry::NoFile;
}

// The verdict on an output file that is not finished, named name.
OutputVerdict unfinished(const OutputSet& outputs, const std::string& name, Entry entry) {
  const std::string path = outputs.path(name);
  OutputVerdict made;
  switch (entry) {
    case Entry::Missing:
    case Entry::Finished:  // never asked about
      return verdict(Kind::NoOutput, "it has no output");
    case Entry::Empty:
      return verdict(Kind::EmptyOutput, "its output " + path + " is empty");
    case Entry::NoFile:
      made = verdict(Kind::ReplaceNoFile, "its output " + path + " is not a regular file");
      break;
    case Entry::Directory:
      made = verdict(Kind::RefuseDirectory, "its output " + path + " is a directory");
      break;
  }
  made.othersOutput = name;
  return made;
}

// The files a finished conversion leaves, looked for under the names the
// converter gives them: every declared page of page-numbered output (a
// missing or empty one in the middle means the document is not whole),
// ImageMagick's first scene, the renamed gz-EPS file. Each is looked at
// as it is now: what an earlier conversion of the pass removed is gone.
// Returns the verdict on what is missing, or Skip when the output is
// finished. The pages are looked at up to the first one missing: the work
// follows the files that exist, not the count the input declares.
// *missingName: the name found missing, for NoOutput and MissingPage.
OutputVerdict missingOutput(const OutputSet& outputs, std::string* missingName) {
  const std::string proof =
      outputs.renamedArchive().empty() ? outputs.firstName() : outputs.renamedArchive();
  const Entry proofEntry = proof.empty() ? Entry::Missing : entryAt(outputs.path(proof));
  if (proofEntry != Entry::Finished) {
    // The first scene stands for an output that is missing or empty.
    const bool sceneStands = (proofEntry == Entry::Missing || proofEntry == Entry::Empty) &&
                             !outputs.firstScene().empty() &&
                             entryAt(outputs.path(outputs.firstScene())) == Entry::Finished;
    if (!sceneStands) {
      *missingName = proof;
      return unfinished(outputs, proof, proofEntry);
    }
  }
  if (outputs.lastName().empty()) return OutputVerdict();
  for (int page = outputs.firstNumber() + 1; page <= outputs.declaredPages(); ++page) {
    const std::string name = outputs.numberedName(page);
    const Entry entry = entryAt(outputs.path(name));
    if (entry == Entry::Finished) continue;
    if (entry == Entry::NoFile || entry == Entry::Directory) {
      return unfinished(outputs, name, entry);
    }
    *missingName = name;
    return verdict(Kind::MissingPage, "page " + std::to_string(page) + " of its output is missing");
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

// The verdict on an input whose recorded conversion had another recipe
// than the run's.
OutputVerdict recipeChanged(const RecordedConversion& recorded,
                            const ConversionSettings& settings) {
  if (recorded.handedOn == settings.passThroughOptions) {
    return verdict(Kind::ConverterChanged, "its converter, device or types have changed");
  }
  return verdict(Kind::OptionsChanged,
                 "its options have changed: " + wordsShown(recorded.handedOn) + " -> " +
                     wordsShown(settings.passThroughOptions));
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
  if (!outputs.numbered()) return nullptr;
  // The names of the series that the record holds, not every name a
  // declared count would give: the work follows what was written. Declared
  // pages are those numbered from 1 to the count; without a count, as many
  // pages or scenes as the converter writes.
  const bool pagesDeclared = outputs.naming() == OutputNaming::Pages && outputs.declaredPages() > 1;
  for (const std::string& recorded : record.namesBeginningWith(outputs.numberedPrefix())) {
    if (!outputs.ownsNumberedName(recorded)) continue;
    const long long number = outputs.numberOf(recorded);
    if (pagesDeclared && (number < 1 || number > outputs.declaredPages())) continue;
    if (const RecordedConversion* writer = otherWriter(recorded)) return writer;
  }
  return nullptr;
}

// Why the input's output is missing where its recorded conversion wrote
// other names, of which some are still there: what changed since, the
// changes that alter the output names first. Else missing stands: a name
// the record shows written is gone, or all of them are.
OutputVerdict whyRecordedOutputIsMissing(const OutputSet& outputs, const VerdictInputs& inputs,
                                         const std::string& missingName, OutputVerdict missing) {
  const RecordedConversion* recorded = inputs.recorded;
  if (recorded == nullptr ||
      std::any_of(recorded->files.begin(), recorded->files.end(),
                  [&](const RecordedFile& file) { return file.name == missingName; }) ||
      std::none_of(recorded->files.begin(), recorded->files.end(), [&](const RecordedFile& file) {
        return !hostIsMissing(outputs.path(file.name));
      })) {
    return missing;
  }
  if (recorded->recipe != inputs.recipe) return recipeChanged(*recorded, inputs.settings);
  if (recorded->pageCount && *recorded->pageCount != outputs.declaredPages()) {
    return verdict(Kind::PageCountChanged,
                   "its page count changed: " + std::to_string(*recorded->pageCount) + " -> " +
                       std::to_string(outputs.declaredPages()));
  }
  if (inputs.inputChanged) {
    return verdict(Kind::InputChanged, "its input has changed since it was converted");
  }
  return missing;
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
  if (!settings.skipExisting) {
    // A directory in place of the output is never replaced, not even with
    // -overwrite.
    std::vector<std::string> names = outputs.wholeNames();
    names.push_back(outputs.firstName());
    for (const std::string& name : names) {
      if (!name.empty() && entryAt(outputs.path(name)) == Entry::Directory) {
        return unfinished(outputs, name, Entry::Directory);
      }
    }
    return verdict(Kind::OverwriteEvery, "-overwrite converts every file");
  }
  if (recordShowsCurrent(inputs, outputs.directory())) return OutputVerdict();
  std::string missingName;
  OutputVerdict missing = missingOutput(outputs, &missingName);
  if (missing.kind == Kind::NoOutput || missing.kind == Kind::MissingPage) {
    return whyRecordedOutputIsMissing(outputs, inputs, missingName, std::move(missing));
  }
  if (!missing.skipped() || !settings.updateOutdated) return missing;
  if (!outputIsCurrent(outputs, inputs.inputDirectory + inputs.inputName)) {
    return verdict(Kind::InputNewer, "its input is newer than its output");
  }
  // Its time alone may hide an edit: a copy that kept the time, or an
  // edit while it was converted (recorded so that it shows here).
  if (inputs.inputChanged) {
    return verdict(Kind::InputChanged, "its input has changed since it was converted");
  }
  const RecordedConversion* recorded = inputs.recorded;
  if (recorded == nullptr || recorded->recipe == inputs.recipe) return OutputVerdict();
  return recipeChanged(*recorded, settings);
}

RecordedInput lookUpRecordedInput(OutputRecord& record, const std::string& inputName,
                                  OpenDirectory* inputs, FileConversion* file) {
  RecordedInput known;
  known.recorded = record.find(inputName);
  FileFacts facts;
  if (known.recorded != nullptr &&
      (inputs != nullptr ? hostFileFactsIn(inputs, inputName, &facts)
                         : hostFileFacts(file->inputDirectory + inputName, &facts))) {
    file->inputFacts = facts;
    known.sameInput = known.recorded->sameInput(facts);
    known.changed = !known.sameInput;
    if (known.sameInput && !file->pageCount) file->pageCount = known.recorded->pageCount;
  }
  return known;
}

std::string refusalReason(const OutputVerdict& verdict, const std::string& outputDirectory) {
  const std::string output = outputDirectory + verdict.othersOutput;
  return verdict.kind == Kind::RefuseOthersOutput
             ? "refused: " + output + " is the output of " + verdict.otherInput
             : "refused: " + output + " is a directory";
}

bool announceVerdict(const OutputVerdict& verdict, const std::string& inputPath,
                     const std::string& outputDirectory, bool dryRun, OrderedOutput& output) {
  switch (verdict.kind) {
    case Kind::RefuseOthersOutput:
      output.print("Error: File %s is not converted: %s%s is the output of %s!\n",
                   inputPath.c_str(), outputDirectory.c_str(), verdict.othersOutput.c_str(),
                   verdict.otherInput.c_str());
      return true;
    case Kind::RefuseDirectory:
      output.print("Error: File %s is not converted: %s%s is a directory!\n", inputPath.c_str(),
                   outputDirectory.c_str(), verdict.othersOutput.c_str());
      return true;
    case Kind::ReplaceOthersOutput:
      // -n says so in its reason.
      if (!dryRun) {
        output.print("Warning: %s%s, the output of %s, is replaced by that of %s!\n",
                     outputDirectory.c_str(), verdict.othersOutput.c_str(),
                     verdict.otherInput.c_str(), inputPath.c_str());
      }
      return false;
    case Kind::ReplaceNoFile:
      if (!dryRun) {
        output.print("Warning: %s%s is not a regular file and is replaced by the output of %s!\n",
                     outputDirectory.c_str(), verdict.othersOutput.c_str(), inputPath.c_str());
      }
      return false;
    default:
      return false;
  }
}
