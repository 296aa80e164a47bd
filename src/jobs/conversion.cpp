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

bool isOneOf(const std::string& type, const char* a, const char* b) {
  return equalsIgnoringCase(type, a) || equalsIgnoringCase(type, b);
}

bool contains(const std::string& text, const char* piece) {
  return text.find(piece) != std::string::npos;
}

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

}  // namespace

std::string ghostscriptSwitches(const RunPlan& plan) {
  const ConversionSettings& settings = plan.settings;
  std::string switches = " -q -dSAFER -dBATCH -dNOPAUSE";
  if (isOneOf(settings.inputType, "eps", "epi")) switches += " -dEPSCrop";
  switches += settings.passThroughOptions;
  if (!contains(settings.passThroughOptions, "-sDEVICE=")) {
    const char* device = ghostscriptDeviceFor(settings.outputType);
    if (device == nullptr) return std::string();
    switches +=
        " -sDEVICE=" + (plan.engine.ghostscriptDevice.empty() ? std::string(device)
                                                              : plan.engine.ghostscriptDevice);
  }
  return switches;
}

std::string ghostscriptCommand(const RunPlan& plan, const std::string& inputPath,
                               const OutputSet& outputs, const std::string& pageSwitches) {
  const std::string switches = ghostscriptSwitches(plan);
  if (switches.empty()) return std::string();
  return "\"" + plan.engine.command + switches + pageSwitches +
         " \"-sOutputFile=" + outputs.ghostscriptOutputFile() + "\" \"" + inputPath + "\"\"";
}

bool imageMagickTrims(const ConversionSettings& settings) {
  return isOneOf(settings.inputType, "eps", "epi") &&
         !contains(settings.passThroughOptions, "-trim");
}

namespace {

std::string imageMagickCommand(const RunPlan& plan, const std::string& inputPath,
                               const std::string& outputPath) {
  const ConversionSettings& settings = plan.settings;
  const bool trim = imageMagickTrims(settings);
  return "\"" + plan.engine.command + (trim ? " -trim " : " ") + settings.passThroughOptions +
         " \"" + inputPath + "\" \"" + OutputSet::percentEscaped(outputPath) + "\"\"";
}

std::string irfanViewCommand(const RunPlan& plan, const std::string& inputPath,
                             const std::string& outputPath) {
  return "\"" + plan.engine.command + " \"" + inputPath + "\" " + plan.settings.passThroughOptions +
         " /convert=\"" + outputPath + "\"\"";
}

// The page ranges of a document converted by count processes, each with
// its command; none when count is 1 or a range's command cannot be run
// (the one command then converts it, or says why it cannot).
std::vector<PageRange> rangeCommands(const RunPlan& plan, const std::string& inputPath,
                                     const OutputSet& outputs, const std::string& baseName,
                                     int count) {
  if (count < 2) return {};
  std::vector<PageRange> ranges = pageRanges(outputs, baseName, count);
  for (PageRange& range : ranges) {
    std::string problem;
    if (!hostInterpreterText(ghostscriptCommand(plan, inputPath, range.outputs,
                                                pageRangeSwitches(range)),
                             &range.commandLine, &problem) ||
        range.commandLine.size() > kCommandLineCapacity) {
      return {};
    }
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

std::string archiverCommand(const RunPlan& plan, const std::string& inputPath,
                            const OutputSet& outputs) {
  return std::string(kArchiverCommandWord) + " -a " + plan.settings.passThroughOptions + " \"" +
         outputs.path(outputs.firstName()) + "\" \"" + inputPath + "\"";
}

enum class Written { Nothing, Empty, Something };

// An empty file is what a converter leaves when it refused the job.
Written writtenAt(const std::string& path) {
  if (!isExistingFile(path)) return Written::Nothing;
  return hostIsEmptyFile(path) ? Written::Empty : Written::Something;
}

// Why a conversion that ended with status 0 did not finish, or empty when
// it did: outputs names what it must have left.
std::string unfinishedReason(const OutputSet& outputs) {
  const std::string path = outputs.path(outputs.firstName());
  Written written = writtenAt(path);
  if (written != Written::Something && !outputs.firstScene().empty()) {
    const Written scene = writtenAt(outputs.path(outputs.firstScene()));
    if (scene != Written::Nothing) written = scene;
  }
  if (written == Written::Nothing) return "no output was written";
  if (written == Written::Empty) return "the output " + path + " is empty";
  const std::string last = outputs.lastName();
  if (!last.empty() && writtenAt(outputs.path(last)) != Written::Something) {
    const std::string pages = std::to_string(outputs.declaredPages());
    return "the input declares " + pages + " pages, but page " + pages + " was not written";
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
  if (!isExistingFile(outputs.path(name))) return std::string();
  // In place, a file of that name may have been there before.
  if (prepared.temporaryDirectory.empty() &&
      std::binary_search(prepared.before.seriesBefore.begin(), prepared.before.seriesBefore.end(),
                         nameKey(name))) {
    return std::string();
  }
  return "the input declares " + std::to_string(outputs.declaredPages()) +
         " pages, but it has more: page " + std::to_string(next) + " was written too";
}

// Puts the files of prepared's temporary directory into place, each
// replacing the file of its name whole, and removes the directory. Adds
// their paths to *written in page order, and to *stale the files of the
// old set that this conversion did not write again (pages past a shorter
// document's last one, the plain name of an output now split into scenes,
// and the like: names of the input's own), which the record then judges.
// False, reported, when a file cannot be put in place.
bool publish(const PreparedConversion& prepared, std::vector<std::string>* written,
             std::vector<std::string>* stale, OrderedOutput& output, OutputBlock* block) {
  const OutputSet& outputs = prepared.outputs;
  const OutputSet& published = prepared.published;
  std::vector<std::string> names = temporaryDirectoryEntries(prepared.temporaryDirectory);
  std::sort(names.begin(), names.end(), [&outputs](const std::string& a, const std::string& b) {
    const long long numberA = outputs.numberOf(a);
    const long long numberB = outputs.numberOf(b);
    return numberA != numberB ? numberA < numberB : a < b;
  });
  for (std::string& name : names) {
    const std::string from = prepared.temporaryDirectory + name;
    // Written under a plain name, published under its own.
    if (!prepared.inputLink.empty()) name = published.counterpart(outputs, name);
    if (name.empty()) continue;
    const std::string to = published.path(name);
    if (!hostRenameFile(from, to)) {
      output.printTo(block, "Error: Cannot rename %s to %s!\n", from.c_str(), to.c_str());
      return false;
    }
    written->push_back(to);
  }
  removeTemporaryDirectory(prepared.temporaryDirectory, &output, block);

  std::vector<std::string> writtenKeys;
  for (const std::string& name : names) writtenKeys.push_back(nameKey(name));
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

// Why the group's command cannot carry a file's names; empty when it can.
// Ghostscript reads the input by a link of its own, but its permission
// lists read the list separator in the output directory's path as such,
// and it would mangle a name that is not UTF-8 (given to it plainly). mogrify names each output
// after its input and reads percent escapes in it.
std::string whyNamesDoNotFitGroup(GroupKind group, const FileConversion& file,
                                  const std::string& inputPath, const std::string& directory,
                                  bool plainNames) {
  switch (group) {
    case GroupKind::Ghostscript:
      if (plainNames) return "its names are not UTF-8";
      // Alone, Ghostscript reads them in its output's name as wildcards.
      if ((directory + file.outputBaseName).find_first_of("*?") != std::string::npos) {
        return "its output's path holds \"*\" or \"?\"";
      }
      if (directory.find(kPathListSeparator) != std::string::npos) {
        return std::string("its output directory's path holds \"") + kPathListSeparator + "\"";
      }
      return std::string();
    case GroupKind::Mogrify:
      if (file.inputBaseName.empty() || file.outputBaseName != file.inputBaseName) {
        return "its output is not named after its input";
      }
      if ((inputPath + directory).find('%') != std::string::npos) return "its path holds \"%\"";
      // mogrify's lines, which tell how far it got, would split its name.
      if (inputPath.find_first_of("\r\n") != std::string::npos)
        return "its path holds a line break";
      return std::string();
    case GroupKind::None:
      break;
  }
  return "it is not grouped";
}

// What the record holds for file's conversion, and where its line goes.
void noteRecord(const RunPlan& plan, const FileConversion& file, const std::string& inputPath,
                PreparedConversion* prepared) {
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
  const ConversionRecipe recipe = recipeOf(plan);
  prepared->recording.setInput(inputName, file.inputFacts ? *file.inputFacts : facts);
  prepared->recording.recipe = recipe.identity();
  prepared->recording.handedOn = recipe.handedOn;
  prepared->recording.pageCount = file.pageCount;
}

}  // namespace

bool outputsComplete(const PreparedConversion& prepared) {
  return unfinishedReason(prepared.outputs).empty();
}

Preparation prepareConversion(const RunPlan& plan, const FileConversion& given,
                              OutputDirectoryNames* listing, int sequence, OrderedOutput& output,
                              PreparedConversion* prepared, GroupKind group) {
  const ConversionSettings& settings = plan.settings;
  const EngineKind engine = plan.engine.kind;
  // Counted here, once, for the names and for the record.
  FileConversion file = given;
  countInputPages(plan, &file);
  const std::string inputName = file.inputBaseName + "." + settings.inputType;
  const OutputSet listed(plan, file);
  const std::string inDir = effectiveDirectory(file.inputDirectory, inputName);
  const OutputSet published =
      listed.inDirectory(effectiveDirectory(file.outputDirectory, listed.plainName()));
  const std::string inputPath = inDir + inputName;
  const std::string outputPath = published.path(published.plainName());
  const bool archiver = published.naming() == OutputNaming::Archive;

  // The archiver is looked for anew for every file; without it the run is
  // pointless.
  if (archiver && hostSearchPath(kArchiverFileName).empty()) {
    output.put("Error: Cannot find PowerArchiver Command Line!\n");
    return Preparation::EndsRun;
  }
  // The record is the program's, never a converter's output.
  if (isRecordName(published.plainName())) {
    output.print(
        "Error: The output %s would be the record of its directory; %s is not converted!\n",
        outputPath.c_str(), inputPath.c_str());
    return Preparation::Failed;
  }
  for (const std::string* path : {&inputPath, &outputPath}) {
    if (!hostCanBeQuoted(*path)) {
      output.print("Error: Cannot quote the file name %s in a command line!\n", path->c_str());
      return Preparation::Failed;
    }
  }

  // Ghostscript reads names as UTF-8 and drops the bytes that are not:
  // such names reach it as plain ones, in a directory of the conversion's.
  const bool plainNames = kNamesAreBytes && engine == EngineKind::Ghostscript &&
                          (!isUtf8(inputPath) || !isUtf8(published.path(published.plainName())));
  // Files that exist are replaced only once the conversion has finished:
  // until then the converter writes into a directory of its own.
  const CandidateOutputs before = recordCandidateOutputs(published, listing);
  const std::string notGrouped =
      whyNamesDoNotFitGroup(group, file, inputPath, published.directory(), plainNames);
  const bool grouped = group != GroupKind::None && notGrouped.empty();
  const bool replaces = before.anyExisted() || before.othersInReach() || plainNames || grouped;
  // A long document's pages shared among places are gathered in the
  // temporary directory.
  const std::string temporaryText = published.directory() +
                                    OutputSet::temporaryDirectoryName(hostProcessId(), sequence) +
                                    kDirSeparator;
  const std::vector<PageRange> ranges =
      grouped || plainNames || settings.dryRun
          ? std::vector<PageRange>()
          : rangeCommands(plan, inputPath, published.inDirectory(temporaryText),
                          file.outputBaseName,
                          pageRangeCount(plan, published, file.places, file.filesMayFollow));
  std::string temporaryDirectory;
  if (replaces || !ranges.empty()) {
    // The listing takes away what an earlier run, stopped hard, left.
    OutputDirectoryNames ownListing(file.outputDirectory,
                                    settings.dryRun ? OutputDirectoryNames::Leftovers::Keep
                                                    : OutputDirectoryNames::Leftovers::Remove);
    (listing != nullptr ? *listing : ownListing).list();
    temporaryDirectory = temporaryText;
  }
  std::string converterDirectory = temporaryDirectory;
  std::string directoryLink;
  std::string converterInput = inputPath;
  if (plainNames) {
    if (!isUtf8(temporaryDirectory)) {
      directoryLink =
          linkDirectory() + OutputSet::temporaryDirectoryName(hostProcessId(), sequence);
      converterDirectory = directoryLink + kDirSeparator;
    }
    converterInput = converterDirectory + kPlainInputName;
  }
  const OutputSet outputs =
      temporaryDirectory.empty() ? published
      : plainNames ? published.inDirectory(converterDirectory).withBaseName(kPlainOutputName)
                   : published.inDirectory(temporaryDirectory);
  const std::string writtenPath = outputs.path(outputs.plainName());

  // The command being composed; only this call reads it.
  std::string commandLine;
  switch (engine) {
    case EngineKind::ImageMagick:
      commandLine = imageMagickCommand(plan, inputPath, writtenPath);
      break;
    case EngineKind::IrfanView:
      commandLine = irfanViewCommand(plan, inputPath, writtenPath);
      break;
    case EngineKind::Ghostscript:
      // Shared pages: what is shown is the command of one process.
      commandLine = ghostscriptCommand(plan, converterInput, replaces ? outputs : published);
      if (commandLine.empty()) {
        output.print("Error: Ghostscript has no device for the output type %s!\n",
                     settings.outputType.c_str());
        return Preparation::Failed;
      }
      break;
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      commandLine = archiverCommand(plan, inputPath, outputs);
      break;
    case EngineKind::Auto:
      output.put("Error: No converter has been chosen!\n");
      return Preparation::Failed;
  }
  // What proves the conversion finished: page 1 of numbered pages, the
  // archiver's .gz file; the gz-EPS rename then replaces its .gz.eps file.
  const std::string firstWritten = published.path(published.firstName());
  std::vector<std::string> written = {outputPath, firstWritten};
  if (!published.renamedArchive().empty()) {
    written.push_back(published.path(published.renamedArchive()));
  }
  // The archiver writes NAME.gz, which the rename then takes away: a
  // NAME.gz that was there before is no output of this conversion, and
  // would be overwritten and renamed.
  if (!published.renamedArchive().empty() && isExistingFile(firstWritten)) {
    output.print("Error: %s exists and would be replaced by the archiver; %s is not converted!\n",
                 firstWritten.c_str(), inputPath.c_str());
    return Preparation::Failed;
  }
  const std::string sameFile = outputThatIsTheInput(engine, inputPath, written);
  if (!sameFile.empty()) {
    output.print(
        "Error: The output %s is the input %s itself, which %s would destroy; it is not "
        "converted!\n",
        sameFile.c_str(), inputPath.c_str(), converterName(engine));
    return Preparation::Failed;
  }
  std::string interpreterText;
  std::string problem;
  if (!hostInterpreterText(commandLine, &interpreterText, &problem)) {
    output.print("Error: The command for %s cannot be run: %s!\n", inputPath.c_str(),
                 problem.c_str());
    return Preparation::Failed;
  }
  commandLine = interpreterText;
  if (commandLine.size() > kCommandLineCapacity) {
    output.print("Error: The command for %s would be longer than %zu characters!\n",
                 inputPath.c_str(), kCommandLineCapacity);
    return Preparation::Failed;
  }

  // A grouped file writes into its temporary directory only for its
  // group's sake: alone it writes in place, as a one-file run does. That
  // command is no longer than the grouped file's own.
  std::string inPlaceCommandLine;
  if (grouped && !before.anyExisted() && !before.othersInReach()) {
    const std::string inPlace = engine == EngineKind::Ghostscript
                                    ? ghostscriptCommand(plan, inputPath, published)
                                    : imageMagickCommand(plan, inputPath, outputPath);
    if (!hostInterpreterText(inPlace, &inPlaceCommandLine, &problem) ||
        inPlaceCommandLine.size() > kCommandLineCapacity) {
      inPlaceCommandLine.clear();
    }
  }

  if (!grouped) output.print(">>>%s...\n", commandLine.c_str());
  if (!temporaryDirectory.empty() && !settings.dryRun &&
      !makeTemporaryDirectory(temporaryDirectory)) {
    output.print("Error: Cannot make the temporary directory %s for %s!\n",
                 temporaryDirectory.c_str(), inputPath.c_str());
    return Preparation::Failed;
  }
  if (plainNames && !settings.dryRun) {
    prepared->inputLink = temporaryDirectory + kPlainInputName;
    prepared->directoryLink = directoryLink;
    std::string absoluteInput;
    std::string absoluteDirectory;
    if (!hostAbsolutePath(inputPath, &absoluteInput) ||
        !hostMakeSymbolicLink(absoluteInput, prepared->inputLink) ||
        (!directoryLink.empty() && (!hostAbsolutePath(temporaryDirectory, &absoluteDirectory) ||
                                    !hostMakeSymbolicLink(absoluteDirectory, directoryLink)))) {
      output.print("Error: Cannot give %s to Ghostscript under a plain name!\n", inputPath.c_str());
      if (!directoryLink.empty()) hostRemoveFile(directoryLink);
      removeTemporaryDirectory(temporaryDirectory, &output, nullptr);
      return Preparation::Failed;
    }
  }
  prepared->commandLine = commandLine;
  prepared->inputPath = inputPath;
  prepared->outputPath = outputPath;
  prepared->outputs = outputs;
  prepared->published = published;
  prepared->temporaryDirectory = temporaryDirectory;
  prepared->before = before;
  prepared->grouped = grouped;
  prepared->inPlaceCommandLine = inPlaceCommandLine;
  prepared->ranges = ranges;
  if (group != GroupKind::None) prepared->notGrouped = notGrouped;
  noteRecord(plan, file, inputPath, prepared);
  return Preparation::Ready;
}

void prepareToRunAlone(PreparedConversion* prepared) {
  if (prepared->inPlaceCommandLine.empty()) {
    emptyTemporaryDirectory(prepared->temporaryDirectory);
    return;
  }
  removeTemporaryDirectory(prepared->temporaryDirectory, nullptr, nullptr);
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
  if (!prepared.inputLink.empty()) hostRemoveFile(prepared.inputLink);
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
      removeTemporaryDirectory(prepared.temporaryDirectory, &output, block);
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
    return finished;
  }
  if (end.kind == ProcessEndKind::TimedOut) {
    // end.error names the limit.
    output.printTo(block, "<<<%s => %s has failed: %s!\n", inputPath, outputPath,
                   end.error.c_str());
    discard();
    return finished;
  }
  if (end.exitCode != 0) {
    output.printTo(block, "<<<%s => %s has failed with exit code %d!\n", inputPath, outputPath,
                   end.exitCode);
    discard();
    return finished;
  }
  // A converter may end with status 0 and leave nothing, an empty file or
  // only some of the pages behind; or more pages than the input declares.
  std::string reason = unfinishedReason(outputs);
  if (reason.empty()) reason = pagesPastTheCount(prepared, outputs);
  if (!reason.empty()) {
    output.printTo(block, "<<<%s => %s has failed: %s!\n", inputPath, outputPath, reason.c_str());
    discard();
    return finished;
  }

  if (!outputs.renamedArchive().empty()) {
    const std::string written = outputs.path(outputs.firstName());
    const std::string renamed = outputs.path(outputs.renamedArchive());
    const std::string renameCommand = "ren \"" + written + "\" \"" + renamed + "\"";
    output.printTo(block, ">>>%s...\n", renameCommand.c_str());
    if (!hostRenameFile(written, renamed)) {
      output.printTo(block, "Error: Cannot rename %s to %s!\n", written.c_str(), renamed.c_str());
      if (!prepared.temporaryDirectory.empty()) discard();
      return finished;
    }
  }

  std::vector<std::string> stale;
  if (prepared.temporaryDirectory.empty()) {
    finished.written = writtenFiles(outputs);
  } else if (!publish(prepared, &finished.written, &stale, output, block)) {
    discard();
    return finished;
  }
  settleEarlierOutputs(prepared, finished.written, stale, output, block);
  recordFinished(prepared, finished.written, output, block);
  output.printTo(block, "<<<%s => %s has been finished.\n", inputPath, outputPath);
  finished.outcome = ConversionOutcome::Finished;
  return finished;
}
