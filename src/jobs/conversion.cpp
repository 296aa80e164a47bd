// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/ascii-case.h"
#include "core/existing-file.h"
#include "core/ghostscript-device.h"
#include "core/json-text.h"
#include "core/ordered-output.h"
#include "core/path-naming.h"
#include "engines/converter-names.h"
#include "formats/page-count.h"
#include "host/directories.h"
#include "host/environment.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/created-outputs.h"
#include "jobs/temporary-directory.h"

namespace {

// The plain names under which Ghostscript gets an input, and writes the
// outputs, whose own names it would mangle.
constexpr const char* kPlainInputName = "input";
constexpr const char* kPlainOutputName = "page";

// A path that stands alone in a command is read by the converters as
// something other than a file when it begins with "-" or "+" (an option),
// "@" (a list of arguments), "|" (a pipe to a command: ImageMagick, Ghostscript's
// output) or "%" (a Ghostscript device such as %pipe%), or where a ':' in
// its first component makes that an ImageMagick format prefix ("ephemeral:"
// deletes the file it reads). This holds for a listed subdirectory as much
// as for a file of the current directory. The current-directory text in
// front keeps it a file.
std::string effectiveDirectory(const std::string& directory, const std::string& fileName) {
  const std::string path = directory + fileName;
  if (path.empty()) return directory;
  bool readAsOther = std::string("-+@|%").find(path[0]) != std::string::npos;
  if (!kColonNamesADrive) {
    readAsOther =
        readAsOther || path.substr(0, path.find(kDirSeparator)).find(':') != std::string::npos;
  }
  return readAsOther ? kCurrentDirText + directory : directory;
}

// The page ranges of a document converted by count processes, each with
// its command; none when count is 1 or a range's command cannot be run
// (the one command then converts it, or says why it cannot).
std::vector<PageRange> rangeCommands(const ConversionRecipe& recipe, const std::string& inputPath,
                                     const OutputSet& outputs, const std::string& baseName,
                                     int count) {
  if (count < 2) return {};
  std::vector<PageRange> ranges = pageRanges(outputs, baseName, count);
  for (PageRange& range : ranges) {
    const RunnableCommand command = runnableCommand(
        ghostscriptCommand(recipe, inputPath, range.outputs, pageRangeSwitches(range)));
    if (!command.runs) return {};
    range.commandLine = command.text;
  }
  return ranges;
}

// Ghostscript truncates its output before it reads its input, and the
// archiver (and the rename after it) replace theirs: a conversion whose
// output is its input, by whatever spelling or link, would destroy it.
// ImageMagick and IrfanView read the whole input first, so they may
// convert a file in place. Returns the output that is the input, or empty.
std::string outputThatIsTheInput(EngineKind engine, const std::string& inputPath,
                                 const std::vector<std::string>& outputs) {
  if (engine == EngineKind::ImageMagick || engine == EngineKind::IrfanView) {
    return std::string();
  }
  // The input is looked at only once an output exists: a first run (and
  // -n) over a tree without outputs makes one search a file.
  FileIdentity input;
  bool inputKnown = false;
  for (std::vector<std::string>::size_type i = 0; i < outputs.size(); ++i) {
    const std::string& output = outputs[i];
    FileIdentity identity;
    if ((i > 0 && output == outputs[i - 1]) || !hostFileIdentity(output, &identity)) continue;
    if (!inputKnown && !hostFileIdentity(inputPath, &input)) return std::string();
    inputKnown = true;
    if (identity == input) return output;
  }
  return std::string();
}

const char* converterName(EngineKind engine) {
  return engine == EngineKind::Ghostscript ? "Ghostscript" : "the archiver";
}

enum class Written { Nothing, Empty, Something };

// An empty file is what a converter leaves when it refused the job. What
// it wrote into its held temporary directory (held not nullptr) is looked
// at there by name, a link never followed: only a file of one name there
// is its writing. Elsewhere by path.
Written writtenAt(const OutputSet& outputs, OpenDirectory* held, const std::string& name) {
  if (held != nullptr) {
    const EntryFacts facts = hostEntryFactsIn(held, name);
    if (facts.type != EntryType::RegularFile || facts.links != 1) return Written::Nothing;
    return facts.size == 0 ? Written::Empty : Written::Something;
  }
  const std::string path = outputs.path(name);
  if (!isExistingFile(path)) return Written::Nothing;
  return hostIsEmptyFile(path) ? Written::Empty : Written::Something;
}

// Where the count of pages that outputs expect comes from, for a line.
std::string pageCountWording(const OutputSet& outputs, bool pagesChosen) {
  const std::string pages = std::to_string(outputs.declaredPages());
  return pagesChosen ? "the handed-on options choose " + pages + " of its pages"
                     : "the input declares " + pages + " pages";
}

// Why a conversion that ended with status 0 did not finish, or empty when
// it did: outputs names what it must have left, in held when that is not
// nullptr.
std::string unfinishedReason(const OutputSet& outputs, bool pagesChosen, OpenDirectory* held) {
  const std::string path = outputs.path(outputs.firstName());
  Written written = writtenAt(outputs, held, outputs.firstName());
  if (written != Written::Something && !outputs.firstScene().empty()) {
    const Written scene = writtenAt(outputs, held, outputs.firstScene());
    if (scene != Written::Nothing) written = scene;
  }
  if (written == Written::Nothing) return "no output was written";
  if (written == Written::Empty) return "the output " + path + " is empty";
  const std::string last = outputs.lastName();
  if (!last.empty() && writtenAt(outputs, held, last) != Written::Something) {
    return pageCountWording(outputs, pagesChosen) + ", but page " +
           std::to_string(outputs.declaredPages()) + " was not written";
  }
  return std::string();
}

// The files of a numbered series, from its first number up, as long as
// they exist.
std::vector<std::string> existingNumbered(const OutputSet& outputs) {
  std::vector<std::string> paths;
  for (int number = outputs.firstNumber();; ++number) {
    const std::string path = outputs.path(outputs.numberedName(number));
    if (!isExistingFile(path)) return paths;
    paths.push_back(path);
  }
}

// What a finished conversion wrote, in page order.
std::vector<std::string> writtenFiles(const OutputSet& outputs) {
  switch (outputs.naming()) {
    case OutputNaming::Archive:
      if (!outputs.renamedArchive().empty()) return {outputs.path(outputs.renamedArchive())};
      break;
    case OutputNaming::Pages:
      if (outputs.declaredPages() > 1) {
        std::vector<std::string> paths;
        for (const std::string& name : outputs.numberedNames(outputs.declaredPages())) {
          paths.push_back(outputs.path(name));
        }
        return paths;
      }
      // No count declared: base1, base2... as far as they go.
      return existingNumbered(outputs);
    case OutputNaming::Scenes:
      // ImageMagick's scenes: base-0, base-1...
      if (!isExistingFile(outputs.path(outputs.plainName()))) return existingNumbered(outputs);
      break;
    case OutputNaming::Single:
      break;
  }
  return {outputs.path(outputs.firstName())};
}

// The pages past a declared count that the converter wrote in place under
// names that are not the input's own (more digits than the count's width):
// the numbers after the count, as far as they go, not there before.
std::vector<std::string> unownedPagesWritten(const PreparedConversion& prepared) {
  const OutputSet& outputs = prepared.outputs;
  std::vector<std::string> paths;
  if (outputs.naming() != OutputNaming::Pages || outputs.declaredPages() <= 1 ||
      !prepared.before.seriesKnown) {
    return paths;
  }
  for (int number = outputs.declaredPages() + 1; number < INT_MAX; ++number) {
    const std::string name = outputs.numberedName(number);
    if (!isExistingFile(outputs.path(name))) break;
    if (outputs.ownsNumberedName(name)) continue;
    if (!std::binary_search(prepared.before.seriesBefore.begin(),
                            prepared.before.seriesBefore.end(), nameKey(name))) {
      paths.push_back(outputs.path(name));
    }
  }
  return paths;
}

// Why a conversion that wrote every declared page did not finish: the
// converter wrote the page after the declared count, so the input has
// more pages than it declares; empty when it did not.
std::string pagesPastTheCount(const PreparedConversion& prepared, const OutputSet& outputs) {
  if (outputs.naming() != OutputNaming::Pages || outputs.declaredPages() <= 1) {
    return std::string();
  }
  const int next = outputs.declaredPages() + 1;
  const std::string name = outputs.numberedName(next);
  if (writtenAt(outputs, prepared.temporaryHeld.get(), name) == Written::Nothing) {
    return std::string();
  }
  // In place, a file of that name may have been there before.
  if (prepared.temporaryDirectory.empty() &&
      std::binary_search(prepared.before.seriesBefore.begin(), prepared.before.seriesBefore.end(),
                         nameKey(name))) {
    return std::string();
  }
  return pageCountWording(outputs, prepared.pagesChosen) + ", but it has more: page " +
         std::to_string(next) + " was written too";
}

// The names in prepared's held temporary directory that its conversion
// publishes, in page order: files of one name there (no link, no second
// name of a file elsewhere) that are named as its outputs are. Anything
// else is no output of its own, and goes with the directory.
std::vector<std::string> publishableNames(const PreparedConversion& prepared) {
  const OutputSet& outputs = prepared.outputs;
  OpenDirectory* held = prepared.temporaryHeld.get();
  const std::vector<std::string> whole = outputs.wholeNames();
  std::vector<std::string> names;
  for (const std::string& name : temporaryDirectoryEntries(held)) {
    const bool named = (outputs.numbered() && outputs.isNumberedName(name)) ||
                       std::find(whole.begin(), whole.end(), name) != whole.end();
    const EntryFacts facts = hostEntryFactsIn(held, name);
    if (named && facts.type == EntryType::RegularFile && facts.links == 1) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [&outputs](const std::string& a, const std::string& b) {
    const long long numberA = outputs.numberOf(a);
    const long long numberB = outputs.numberOf(b);
    return numberA != numberB ? numberA < numberB : a < b;
  });
  return names;
}

// One file put in place: from the temporary directory's name to the
// output directory's, the old file of that name put aside first.
struct PlacedFile {
  std::string from;
  std::string to;
  FileIdentity file;     // the new file
  bool keptOld = false;  // the old file is aside (keptAsideName(to))
  bool placed = false;   // the new file is at to
};

// Undoes placed, last first: each new file back into the temporary
// directory (when the file at its name is still that one), each old file
// back to its name.
void takeBack(OpenDirectory* held, OpenDirectory* target, const std::vector<PlacedFile>& placed) {
  for (auto file = placed.rbegin(); file != placed.rend(); ++file) {
    if (file->placed) {
      const EntryFacts there = hostEntryFactsIn(target, file->to);
      if (there.type != EntryType::RegularFile || !(there.identity == file->file) ||
          !hostMoveEntry(target, file->to, held, file->from)) {
        continue;
      }
    }
    if (file->keptOld) hostMoveEntry(held, keptAsideName(file->to), target, file->to);
  }
}

// Puts the outputs in prepared's held temporary directory into place, all
// or none: each old file of a name goes aside into the temporary directory
// before the new one takes its name, and when any file cannot be put in
// place every one already placed goes back and every old one returns, and
// the conversion has failed, with its line. Once all are in place the old
// files and the directory go. Adds the paths written to *written in page
// order, and to *stale the files of the old set that this conversion did
// not write again (pages past a shorter document's last one, the plain
// name of an output now split into scenes, and the like: names of the
// input's own), which the record then judges.
bool publish(const PreparedConversion& prepared, std::vector<std::string>* written,
             std::vector<std::string>* stale, OrderedOutput& output, OutputBlock* block,
             std::string* why) {
  const OutputSet& outputs = prepared.outputs;
  const OutputSet& published = prepared.published;
  OpenDirectory* held = prepared.temporaryHeld.get();
  OpenDirectoryHolder target(hostOpenDirectory(published.directory()));
  std::vector<PlacedFile> placed;
  std::vector<std::string> writtenKeys;
  for (const std::string& name : publishableNames(prepared)) {
    PlacedFile file;
    file.from = name;
    // Written under a plain name, published under its own.
    file.to = prepared.inputLink.empty() ? name : published.counterpart(outputs, name);
    if (file.to.empty()) continue;
    file.file = hostEntryFactsIn(held, name).identity;
    // A directory is no output to replace.
    const EntryType old =
        target ? hostEntryFactsIn(target.get(), file.to).type : EntryType::Unknown;
    bool done = old != EntryType::Directory && old != EntryType::Unknown;
    if (done && old != EntryType::Missing) {
      done = file.keptOld = hostMoveEntry(target.get(), file.to, held, keptAsideName(file.to));
    }
    if (done) done = file.placed = hostMoveEntry(held, name, target.get(), file.to);
    placed.push_back(file);
    if (!done) {
      if (target) takeBack(held, target.get(), placed);
      written->clear();
      *why = "the output " + published.path(file.to) + " cannot be put in place";
      output.printTo(block, "<<<%s => %s has failed: %s!\n", prepared.inputPath.c_str(),
                     prepared.outputPath.c_str(), why->c_str());
      return false;
    }
    written->push_back(published.path(file.to));
    writtenKeys.push_back(nameKey(file.to));
  }
  for (const PlacedFile& file : placed) {
    if (file.keptOld) hostRemoveFileIn(held, keptAsideName(file.to));
  }
  removeTemporaryDirectory(held, prepared.temporaryDirectory, &output, block);

  std::sort(writtenKeys.begin(), writtenKeys.end());
  auto noteStale = [&](const std::string& name) {
    if (!std::binary_search(writtenKeys.begin(), writtenKeys.end(), nameKey(name)) &&
        isExistingFile(published.path(name))) {
      stale->push_back(published.path(name));
    }
  };
  const CandidateOutputs& before = prepared.before;
  for (std::vector<std::string>::size_type i = 0; i < before.paths.size(); ++i) {
    if (before.existedBefore[i] && published.naming() == OutputNaming::Scenes) {
      noteStale(published.plainName());
    }
  }
  for (const std::string& key : before.seriesBefore) {
    if (published.ownsNumberedName(key)) noteStale(key);
  }
  return true;
}

// The first and, when there are more, the last of paths, as a line names
// a run of files.
std::string firstToLast(const std::vector<std::string>& paths) {
  return paths.front() + (paths.size() > 1 ? " ... " + paths.back() : std::string());
}

// After a finished conversion: the files that the record shows this
// input's earlier conversion wrote, that this one did not write again and
// that are unchanged since, are removed; those of them that changed, and
// the files named like the old set's (named) that the record does not show
// as the input's, are left with a line.
void settleEarlierOutputs(const PreparedConversion& prepared,
                          const std::vector<std::string>& written,
                          const std::vector<std::string>& named, OrderedOutput& output,
                          OutputBlock* block) {
  const std::string& directory = prepared.published.directory();
  std::vector<std::string> writtenKeys;
  for (const std::string& path : written) writtenKeys.push_back(nameKey(path));
  std::sort(writtenKeys.begin(), writtenKeys.end());
  auto isWritten = [&](const std::string& path) {
    return std::binary_search(writtenKeys.begin(), writtenKeys.end(), nameKey(path));
  };
  std::vector<std::string> ownKeys;
  std::vector<std::string> removable;
  std::vector<std::string> left;
  if (prepared.recorded) {
    for (const RecordedFile& file : prepared.recorded->files) {
      const std::string path = directory + file.name;
      ownKeys.push_back(nameKey(path));
      if (isWritten(path) || hostIsMissing(path)) continue;
      (unchangedSinceRecorded(directory, file) ? removable : left).push_back(path);
    }
  }
  std::sort(ownKeys.begin(), ownKeys.end());
  for (const std::string& path : named) {
    if (!std::binary_search(ownKeys.begin(), ownKeys.end(), nameKey(path))) left.push_back(path);
  }
  std::vector<std::string> removed;
  for (const std::string& path : removable) {
    if (hostRemoveFile(path)) {
      removed.push_back(path);
    } else {
      output.printTo(block, "Warning: Cannot remove %s, left by an earlier conversion!\n",
                     path.c_str());
    }
  }
  if (!removed.empty()) {
    output.printTo(block,
                   "Removed %zu file(s) of an earlier conversion of %s that this one did not "
                   "write again: %s\n",
                   removed.size(), prepared.inputPath.c_str(), firstToLast(removed).c_str());
  }
  if (!left.empty()) {
    output.printTo(block,
                   "Warning: %zu file(s) named like outputs of %s are left, as the "
                   "record does not show them as its own, unchanged: %s\n",
                   left.size(), prepared.inputPath.c_str(), firstToLast(left).c_str());
  }
}

// Adds the finished conversion's line, with the files it wrote as they
// are now, to the record.
void recordFinished(const PreparedConversion& prepared, const std::vector<std::string>& written,
                    OrderedOutput& output, OutputBlock* block) {
  if (prepared.recordPath.empty()) return;
  RecordedConversion line = prepared.recording;
  // An input that changed while it was converted may not be what its
  // output shows. The line keeps the facts from before the converter
  // started, which are no longer the input's: the next -update converts
  // it again.
  FileFacts now;
  if (!hostFileFacts(prepared.inputPath, &now) || !line.sameInput(now)) {
    output.printTo(block,
                   "Warning: %s has changed while it was converted; its output may not show "
                   "it as it is now!\n",
                   prepared.inputPath.c_str());
  }
  const std::string& directory = prepared.published.directory();
  for (const std::string& path : written) {
    RecordedFile file;
    FileFacts facts;
    // A file that cannot be looked at is left out: it is not the
    // program's to remove later.
    if (path.compare(0, directory.size(), directory) != 0 || !hostFileFacts(path, &facts)) {
      continue;
    }
    file.name = path.substr(directory.size());
    file.size = facts.size;
    file.modified = facts.modified;
    line.files.push_back(file);
  }
  std::string reason;
  if (!appendToRecord(prepared.recordPath, line, &reason)) {
    output.printTo(block, "Warning: Cannot add to the record %s: %s!\n",
                   prepared.recordPath.c_str(), reason.c_str());
  }
}

// What the record holds for file's conversion, and where its line goes.
void noteRecord(const RunPlan& plan, const ConversionRecipe& recipe, const FileConversion& file,
                const std::string& inputPath, PreparedConversion* prepared) {
  if (file.record == nullptr || plan.settings.dryRun) return;
  const std::string inputName = file.inputBaseName + "." + plan.settings.inputType;
  if (const RecordedConversion* recorded = file.record->find(inputName)) {
    prepared->recorded = *recorded;
  }
  FileFacts facts;
  if (!file.record->writable() || (!file.inputFacts && !hostFileFacts(inputPath, &facts))) {
    return;
  }
  prepared->recordPath = file.record->path();
  prepared->recording.setInput(file.record->keyOf(inputName),
                               file.inputFacts ? *file.inputFacts : facts);
  prepared->recording.recipe = recipe.identity();
  prepared->recording.handedOn = recipe.handedOn;
  prepared->recording.pageCount = file.pageCount;
}

// The names of one conversion, as its commands and messages give them.
struct ConversionNames {
  FileConversion file;     // with its page count, when its outputs are numbered by it
  std::string inputPath;   // as the command names it
  OutputSet published;     // where the outputs go in the end
  std::string outputPath;  // published's plain name
};

ConversionNames namesOf(const RunPlan& plan, const ConversionRecipe& recipe,
                        const FileConversion& given) {
  ConversionNames names;
  names.file = given;
  // Counted here, once, for the names and for the record.
  const int pages = countInputPages(plan, recipe.pages, &names.file);
  const FileConversion& file = names.file;
  const std::string inputName = file.inputBaseName + "." + plan.settings.inputType;
  const OutputSet listed(plan, file, pages);
  names.inputPath = effectiveDirectory(file.inputDirectory, inputName) + inputName;
  names.published =
      listed.inDirectory(effectiveDirectory(file.outputDirectory, listed.plainName()));
  names.outputPath = names.published.path(names.published.plainName());
  return names;
}

// The checks that refuse a conversion by its names alone, before its
// output directory is looked at; Ready when none does.
Preparation refusalByNames(const ConversionNames& names, OrderedOutput& output, std::string* why) {
  const OutputSet& published = names.published;
  // The archiver is looked for anew for every file; without it the run is
  // pointless.
  if (published.naming() == OutputNaming::Archive && hostSearchPath(kArchiverFileName).empty()) {
    output.put("Error: Cannot find PowerArchiver Command Line!\n");
    return Preparation::EndsRun;
  }
  // The record is the program's, never a converter's output.
  if (isRecordName(published.plainName())) {
    output.print(
        "Error: The output %s would be the record of its directory; %s is not converted!\n",
        names.outputPath.c_str(), names.inputPath.c_str());
    *why = "refused: the output " + names.outputPath + " would be the record of its directory";
    return Preparation::Failed;
  }
  for (const std::string* path : {&names.inputPath, &names.outputPath}) {
    if (!hostCanBeQuoted(*path)) {
      output.print("Error: Cannot quote the file name %s in a command line!\n", path->c_str());
      *why = "refused: the file name " + *path + " cannot be quoted in a command line";
      return Preparation::Failed;
    }
  }
  return Preparation::Ready;
}

// Where the converter writes, and by what names it reads and writes.
struct ConverterPlace {
  // Ghostscript gets the names as plain ones, by links.
  bool plainNames = false;
  CandidateOutputs before;  // of the published outputs
  // It waits for a group; notGrouped says why not, when it does not.
  bool grouped = false;
  std::string notGrouped;
  // It writes into its temporary directory to replace files.
  bool replaces = false;
  std::vector<PageRange> ranges;
  std::string temporaryDirectory;  // empty: the converter writes in place
  std::string directoryLink;       // a link to the temporary directory; empty: none
  std::string converterInput;      // the input as Ghostscript reads it
  OutputSet outputs;               // what the converter writes, as the command names it
};

ConverterPlace placeOf(const ConversionRecipe& recipe, const ConversionNames& names, bool dryRun,
                       OutputDirectoryNames* listing, int sequence, GroupKind group) {
  const OutputSet& published = names.published;
  const FileConversion& file = names.file;
  ConverterPlace place;
  // Ghostscript reads names as UTF-8 and drops the bytes that are not:
  // such names reach it as plain ones, in a directory of the conversion's.
  place.plainNames = kNamesAreBytes && recipe.kind == EngineKind::Ghostscript &&
                     (!isUtf8(names.inputPath) || !isUtf8(names.outputPath));
  // Files that exist are replaced only once the conversion has finished:
  // until then the converter writes into a directory of its own.
  place.before = recordCandidateOutputs(published, listing);
  place.notGrouped =
      whyNamesDoNotFitGroup(group, file, names.inputPath, published.directory(), place.plainNames);
  // One Ghostscript counts PostScript's pages on across its documents, so
  // pages are chosen in a group only of files it reads as PDF.
  if (place.notGrouped.empty() && group == GroupKind::Ghostscript && !recipe.pages.whole() &&
      !beginsAsPdf(names.inputPath)) {
    place.notGrouped = "the handed-on options choose pages of a file that is not PDF";
  }
  place.grouped = group != GroupKind::None && place.notGrouped.empty();
  place.replaces = place.before.anyExisted() || place.before.othersInReach() || place.plainNames ||
                   place.grouped;
  // A long document's pages shared among places are gathered in the
  // temporary directory.
  const std::string temporaryText = published.directory() +
                                    OutputSet::temporaryDirectoryName(hostProcessId(), sequence) +
                                    kDirSeparator;
  if (!place.grouped && !place.plainNames && !dryRun) {
    place.ranges =
        rangeCommands(recipe, names.inputPath, published.inDirectory(temporaryText),
                      file.outputBaseName,
                      pageRangeCount(recipe, published, file.places, file.filesMayFollow));
  }
  if (place.replaces || !place.ranges.empty()) {
    // The listing takes away what an earlier run, stopped hard, left.
    OutputDirectoryNames ownListing(file.outputDirectory,
                                    dryRun ? OutputDirectoryNames::Leftovers::Keep
                                           : OutputDirectoryNames::Leftovers::Remove);
    (listing != nullptr ? *listing : ownListing).list();
    place.temporaryDirectory = temporaryText;
  }
  std::string converterDirectory = place.temporaryDirectory;
  place.converterInput = names.inputPath;
  if (place.plainNames) {
    if (!isUtf8(place.temporaryDirectory)) {
      place.directoryLink =
          linkDirectory() + OutputSet::temporaryDirectoryName(hostProcessId(), sequence);
      converterDirectory = place.directoryLink + kDirSeparator;
    }
    place.converterInput = converterDirectory + kPlainInputName;
  }
  place.outputs = place.temporaryDirectory.empty() ? published
                  : place.plainNames
                      ? published.inDirectory(converterDirectory).withBaseName(kPlainOutputName)
                      : published.inDirectory(place.temporaryDirectory);
  return place;
}

// The converter's command into *commandLine, before the interpreter's
// escapes; Failed, reported, when there is none.
Preparation composeCommand(const ConversionRecipe& recipe, const ConversionNames& names,
                           const ConverterPlace& place, OrderedOutput& output,
                           std::string* commandLine, std::string* why) {
  const std::string writtenPath = place.outputs.path(place.outputs.plainName());
  switch (recipe.kind) {
    case EngineKind::ImageMagick:
      *commandLine = imageMagickCommand(recipe, names.inputPath, writtenPath);
      break;
    case EngineKind::IrfanView:
      *commandLine = irfanViewCommand(recipe, names.inputPath, writtenPath);
      break;
    case EngineKind::Ghostscript:
      // Shared pages: what is shown is the command of one process.
      *commandLine = ghostscriptCommand(recipe, place.converterInput,
                                        place.replaces ? place.outputs : names.published);
      if (commandLine->empty()) {
        output.print("Error: Ghostscript has no device for the output type %s!\n",
                     recipe.outputType.c_str());
        *why = "refused: Ghostscript has no device for the output type " + recipe.outputType;
        return Preparation::Failed;
      }
      break;
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      *commandLine = archiverCommand(recipe, names.inputPath, place.outputs);
      break;
    case EngineKind::Auto:
      output.put("Error: No converter has been chosen!\n");
      *why = "refused: no converter has been chosen";
      return Preparation::Failed;
  }
  return Preparation::Ready;
}

// The checks that refuse a conversion that would destroy a file it did
// not write; Ready when none does.
Preparation refusalToDestroy(EngineKind engine, const ConversionNames& names, OrderedOutput& output,
                             std::string* why) {
  const OutputSet& published = names.published;
  // What proves the conversion finished: page 1 of numbered pages, the
  // archiver's .gz file; the gz-EPS rename then replaces its .gz.eps file.
  const std::string firstWritten = published.path(published.firstName());
  std::vector<std::string> written = {names.outputPath, firstWritten};
  if (!published.renamedArchive().empty()) {
    written.push_back(published.path(published.renamedArchive()));
  }
  // The archiver writes NAME.gz, which the rename then takes away: a
  // NAME.gz that was there before is no output of this conversion, and
  // would be overwritten and renamed.
  if (!published.renamedArchive().empty() && isExistingFile(firstWritten)) {
    output.print("Error: %s exists and would be replaced by the archiver; %s is not converted!\n",
                 firstWritten.c_str(), names.inputPath.c_str());
    *why = "refused: " + firstWritten + " exists and would be replaced by the archiver";
    return Preparation::Failed;
  }
  const std::string sameFile = outputThatIsTheInput(engine, names.inputPath, written);
  if (!sameFile.empty()) {
    output.print(
        "Error: The output %s is the input %s itself, which %s would destroy; it is not "
        "converted!\n",
        sameFile.c_str(), names.inputPath.c_str(), converterName(engine));
    *why = "refused: the output " + sameFile + " is the input itself";
    return Preparation::Failed;
  }
  return Preparation::Ready;
}

// *commandLine as the interpreter takes it; Failed, reported, when it
// cannot be run.
Preparation refusalToRun(const std::string& inputPath, OrderedOutput& output,
                         std::string* commandLine, std::string* why) {
  const RunnableCommand command = runnableCommand(*commandLine);
  if (!command.runs && !command.tooLong) {
    output.print("Error: The command for %s cannot be run: %s!\n", inputPath.c_str(),
                 command.problem.c_str());
    *why = "refused: its command cannot be run: " + command.problem;
    return Preparation::Failed;
  }
  if (command.tooLong) {
    output.print("Error: The command for %s would be longer than %zu characters!\n",
                 inputPath.c_str(), kCommandLineCapacity);
    *why = "refused: its command would be longer than " + std::to_string(kCommandLineCapacity) +
           " characters";
    return Preparation::Failed;
  }
  *commandLine = command.text;
  return Preparation::Ready;
}

// A grouped file writes into its temporary directory only for its
// group's sake: alone it writes in place, as a one-file run does, where
// no output existed. That command is no longer than the grouped file's
// own. Empty for any other file.
std::string inPlaceCommand(const ConversionRecipe& recipe, const ConversionNames& names,
                           const ConverterPlace& place) {
  if (!place.grouped || place.before.anyExisted() || place.before.othersInReach()) {
    return std::string();
  }
  const RunnableCommand command =
      runnableCommand(recipe.kind == EngineKind::Ghostscript
                          ? ghostscriptCommand(recipe, names.inputPath, names.published)
                          : imageMagickCommand(recipe, names.inputPath, names.outputPath));
  return command.runs ? command.text : std::string();
}

// Makes the temporary directory and the links that give plain names,
// noted in prepared; false, reported, when they cannot be made.
bool makePlace(const ConverterPlace& place, const std::string& inputPath, OrderedOutput& output,
               PreparedConversion* prepared) {
  const std::string& temporaryDirectory = place.temporaryDirectory;
  if (!temporaryDirectory.empty() &&
      !(prepared->temporaryHeld = makeTemporaryDirectory(temporaryDirectory))) {
    output.print("Error: Cannot make the temporary directory %s for %s!\n",
                 temporaryDirectory.c_str(), inputPath.c_str());
    prepared->refusal = "cannot make the temporary directory " + temporaryDirectory;
    return false;
  }
  if (!place.plainNames) return true;
  const std::string& directoryLink = place.directoryLink;
  prepared->inputLink = temporaryDirectory + kPlainInputName;
  prepared->directoryLink = directoryLink;
  std::string absoluteInput;
  std::string absoluteDirectory;
  if (!hostAbsolutePath(inputPath, &absoluteInput) ||
      !hostMakeSymbolicLink(absoluteInput, prepared->inputLink) ||
      (!directoryLink.empty() && (!hostAbsolutePath(temporaryDirectory, &absoluteDirectory) ||
                                  !hostMakeSymbolicLink(absoluteDirectory, directoryLink)))) {
    output.print("Error: Cannot give %s to Ghostscript under a plain name!\n", inputPath.c_str());
    prepared->refusal = "cannot give the input to Ghostscript under a plain name";
    if (!directoryLink.empty()) hostRemoveFile(directoryLink);
    removeTemporaryDirectory(prepared->temporaryHeld.get(), temporaryDirectory, &output, nullptr);
    prepared->temporaryHeld.reset();
    return false;
  }
  return true;
}

}  // namespace

bool outputsComplete(const PreparedConversion& prepared) {
  return unfinishedReason(prepared.outputs, prepared.pagesChosen, prepared.temporaryHeld.get())
      .empty();
}

Preparation prepareConversion(const RunPlan& plan, const ConversionRecipe& recipe,
                              const FileConversion& given, OutputDirectoryNames* listing,
                              int sequence, OrderedOutput& output, PreparedConversion* prepared,
                              GroupKind group) {
  const ConversionNames names = namesOf(plan, recipe, given);
  Preparation refusal = refusalByNames(names, output, &prepared->refusal);
  if (refusal != Preparation::Ready) return refusal;
  const ConverterPlace place =
      placeOf(recipe, names, plan.settings.dryRun, listing, sequence, group);
  std::string commandLine;
  std::string* why = &prepared->refusal;
  if ((refusal = composeCommand(recipe, names, place, output, &commandLine, why)) !=
          Preparation::Ready ||
      (refusal = refusalToDestroy(recipe.kind, names, output, why)) != Preparation::Ready ||
      (refusal = refusalToRun(names.inputPath, output, &commandLine, why)) != Preparation::Ready) {
    return refusal;
  }
  const std::string inPlaceCommandLine = inPlaceCommand(recipe, names, place);

  if (!place.grouped) output.print(">>>%s...\n", commandLine.c_str());
  if (!plan.settings.dryRun && !makePlace(place, names.inputPath, output, prepared)) {
    return Preparation::Failed;
  }
  prepared->commandLine = commandLine;
  prepared->inputPath = names.inputPath;
  prepared->outputPath = names.outputPath;
  prepared->outputs = place.outputs;
  prepared->published = names.published;
  prepared->temporaryDirectory = place.temporaryDirectory;
  prepared->before = place.before;
  prepared->grouped = place.grouped;
  prepared->inPlaceCommandLine = inPlaceCommandLine;
  prepared->ranges = place.ranges;
  prepared->pagesChosen = recipe.pages.kind == PageSelection::Kind::Chosen;
  if (group != GroupKind::None) prepared->notGrouped = place.notGrouped;
  prepared->whyConverted = given.whyConverted;
  noteRecord(plan, recipe, names.file, names.inputPath, prepared);
  return Preparation::Ready;
}

void prepareToRunAlone(PreparedConversion* prepared) {
  if (prepared->inPlaceCommandLine.empty()) {
    emptyTemporaryDirectory(prepared->temporaryHeld.get());
    return;
  }
  removeTemporaryDirectory(prepared->temporaryHeld.get(), prepared->temporaryDirectory, nullptr,
                           nullptr);
  prepared->temporaryHeld.reset();
  prepared->temporaryDirectory.clear();
  prepared->commandLine = prepared->inPlaceCommandLine;
  prepared->outputs = prepared->published;
}

FinishedConversion finishConversion(const PreparedConversion& prepared, const ProcessEnd& end,
                                    OrderedOutput& output, OutputBlock* block) {
  const char* inputPath = prepared.inputPath.c_str();
  const char* outputPath = prepared.outputPath.c_str();
  // The links that gave plain names have done their work; what was
  // written is looked at where it lies.
  if (!prepared.inputLink.empty()) hostRemoveFileIn(prepared.temporaryHeld.get(), kPlainInputName);
  if (!prepared.directoryLink.empty()) hostRemoveFile(prepared.directoryLink);
  const OutputSet outputs = prepared.directoryLink.empty()
                                ? prepared.outputs
                                : prepared.outputs.inDirectory(prepared.temporaryDirectory);
  FinishedConversion finished;
  // What an unfinished conversion wrote goes; what was there before stays.
  auto discard = [&]() {
    if (prepared.temporaryDirectory.empty()) {
      removeCreatedOutputs(prepared.before, output, block);
      for (const std::string& path : unownedPagesWritten(prepared)) {
        output.printTo(block,
                       "Warning: %s was written past the declared pages of %s and is left, as "
                       "its name may be another input's output!\n",
                       path.c_str(), inputPath);
      }
    } else {
      removeTemporaryDirectory(prepared.temporaryHeld.get(), prepared.temporaryDirectory, &output,
                               block);
    }
  };
  if (end.kind == ProcessEndKind::NotStarted)
    output.printTo(block, "Error: %s!\n", end.error.c_str());

  if (end.kind == ProcessEndKind::Interrupted) {
    output.printTo(block, "<<<%s => %s has been interrupted, and the run ends!\n", inputPath,
                   outputPath);
    // What the cut-short conversion wrote is unfinished.
    discard();
    finished.outcome = ConversionOutcome::Interrupted;
    finished.reason = "interrupted by a stop request";
    return finished;
  }
  if (end.kind == ProcessEndKind::TimedOut) {
    // end.error names the limit.
    output.printTo(block, "<<<%s => %s has failed: %s!\n", inputPath, outputPath,
                   end.error.c_str());
    discard();
    finished.reason = end.error;
    return finished;
  }
  if (end.exitCode != 0) {
    output.printTo(block, "<<<%s => %s has failed with exit code %d!\n", inputPath, outputPath,
                   end.exitCode);
    discard();
    finished.reason = end.kind == ProcessEndKind::NotStarted
                          ? end.error
                          : "exit code " + std::to_string(end.exitCode);
    return finished;
  }
  // A converter may end with status 0 and leave nothing, an empty file or
  // only some of the pages behind; or more pages than the input declares.
  std::string reason =
      unfinishedReason(outputs, prepared.pagesChosen, prepared.temporaryHeld.get());
  if (reason.empty()) reason = pagesPastTheCount(prepared, outputs);
  if (!reason.empty()) {
    output.printTo(block, "<<<%s => %s has failed: %s!\n", inputPath, outputPath, reason.c_str());
    discard();
    finished.reason = reason;
    return finished;
  }

  if (!outputs.renamedArchive().empty()) {
    const std::string written = outputs.path(outputs.firstName());
    const std::string renamed = outputs.path(outputs.renamedArchive());
    const std::string renameCommand = "ren \"" + written + "\" \"" + renamed + "\"";
    output.printTo(block, ">>>%s...\n", renameCommand.c_str());
    OpenDirectory* held = prepared.temporaryHeld.get();
    if (held != nullptr ? !hostMoveEntry(held, outputs.firstName(), held, outputs.renamedArchive())
                        : !hostRenameFile(written, renamed)) {
      output.printTo(block, "Error: Cannot rename %s to %s!\n", written.c_str(), renamed.c_str());
      if (!prepared.temporaryDirectory.empty()) discard();
      finished.reason = "cannot rename " + written + " to " + renamed;
      return finished;
    }
  }

  std::vector<std::string> stale;
  if (prepared.temporaryDirectory.empty()) {
    finished.written = writtenFiles(outputs);
  } else if (!publish(prepared, &finished.written, &stale, output, block, &finished.reason)) {
    // What was put back goes with the directory; the old set is as it was.
    discard();
    return finished;
  }
  settleEarlierOutputs(prepared, finished.written, stale, output, block);
  recordFinished(prepared, finished.written, output, block);
  output.printTo(block, "<<<%s => %s has been finished.\n", inputPath, outputPath);
  finished.outcome = ConversionOutcome::Finished;
  return finished;
}
