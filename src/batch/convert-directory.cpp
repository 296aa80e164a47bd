// SPDX-License-Identifier: Apache-2.0
#include "batch/convert-directory.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/matching-files.h"
#include "batch/output-name-claims.h"
#include "batch/output-verdict.h"
#include "core/ascii-case.h"
#include "core/ordered-output.h"
#include "core/path-naming.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/conversion-queue.h"
#include "jobs/conversion-recipe.h"
#include "jobs/file-conversion.h"
#include "jobs/output-directory-names.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"
#include "jobs/run-plan.h"
#include "jobs/temporary-directory.h"

namespace {

bool isDirectory(const FileEntry& entry) { return entry.kind == EntryKind::Directory; }

// True when directory + name fits in a path text. A longer text is never
// handed to the host: its file or subdirectory is passed over with a line
// that names it, and a record of the report.
bool fitsPathText(OrderedOutput& output, RunReport& report, const std::string& directory,
                  const std::string& name) {
  if (directory.size() + name.size() <= kMaxPathLength) return true;
  output.print("Error: The path %s%s is longer than %zu characters and is passed over!\n",
               directory.c_str(), name.c_str(), kMaxPathLength);
  report.passedOver(directory + name,
                    "its path is longer than " + std::to_string(kMaxPathLength) + " characters");
  return false;
}

// The first and, when there are more, the last of paths, as a line names
// a run of files.
std::string firstToLast(const std::vector<std::string>& paths) {
  return paths.front() + (paths.size() > 1 ? " ... " + paths.back() : std::string());
}

// The text that names a directory in a line.
std::string directoryWording(const std::string& directory) {
  return directory.empty() ? std::string("the current directory") : "directory " + directory;
}

// Reports a directory that exists but cannot be listed. Its files were
// never looked at: a failure of its scope.
void reportUnreadable(OrderedOutput& output, RunReport& report, const std::string& directory,
                      const std::string& reason) {
  output.print("Error: Cannot read %s: %s!\n", directoryWording(directory).c_str(), reason.c_str());
  report.unreadable(directory, "it cannot be read: " + reason);
}

// A listed entry that cannot be converted under its listed name: neither a
// regular file nor a directory, a device name, or a name that would lead
// elsewhere when joined to its directory. Reported with one line; true
// when the entry is passed over.
bool passedOverAsNoFile(OrderedOutput& output, RunReport& report, const std::string& directory,
                        const FileEntry& entry) {
  const char* why = nullptr;
  if (entry.kind == EntryKind::Other) {
    why = "is neither a regular file nor a directory";
  } else {
    switch (hostClassifyListedName(entry.name)) {
      case ListedName::Usable:
        return false;
      case ListedName::DeviceName:
        why = "is the name of a device";
        break;
      case ListedName::NotAName:
        why = "is no name of a file in that directory";
        break;
    }
  }
  if (why == nullptr) return false;  // no other classification
  output.print("Error: %s%s %s and is passed over!\n", directory.c_str(), entry.name.c_str(), why);
  report.passedOver(directory + entry.name, std::string("it ") + why);
  return true;
}

// One run of the batch: what it has walked, where it writes, and the
// conversions it started. Made by convertDirectory for the top-level call.
class DirectoryWalk {
 public:
  DirectoryWalk(const RunPlan& plan, const std::string& searchPattern,
                const std::string& outputRoot, ConversionQueue& queue, OrderedOutput& output,
                RunReport& report)
      : plan_(plan),
        settings_(plan.settings),
        searchPattern_(searchPattern),
        outputRoot_(outputRoot),
        queue_(queue),
        output_(output),
        report_(report),
        recipe_(queue.recipe().identity()) {
    // -n: levels below an output directory that the run would make would
    // be made too.
    FileIdentity root;
    outputRootToBeMade_ = plan.settings.dryRun && !hostDirectoryIdentity(outputRoot, &root) &&
                          outputDirectoryCanBeMade(outputRoot);
  }

  int walkTop(const std::string& inputDirectory);

 private:
  int walk(const std::string& inputDirectory, const std::string& outputDirectory, bool topLevel);
  // What one file pass keeps for the files it lists.
  struct FilePass {
    FilePass(const std::string& inputsAt, const std::string& directory, bool dryRun,
             OrderedOutput& output, ConversionQueue& queue)
        : names(directory, dryRun ? OutputDirectoryNames::Leftovers::Keep
                                  : OutputDirectoryNames::Leftovers::Remove),
          inputDirectory(inputsAt),
          outputDirectory(directory),
          record(inputsAt, directory, output,
                 dryRun ? OutputRecord::Use::ReadOnly : OutputRecord::Use::ReadAndWrite),
          queued(queue.openPass(names)) {}
    OutputDirectoryNames names;
    // The two directories held open, so that the facts of their files are
    // had without their paths walked again for each; opened when first
    // asked, nullptr when they cannot be.
    OpenDirectory* openInputDirectory() { return opened(inputDirectory, &inputsOpened); }
    OpenDirectory* openOutputDirectory() { return opened(outputDirectory, &outputsOpened); }
    static OpenDirectory* opened(const std::string& directory,
                                 std::unique_ptr<OpenDirectoryHolder>* holder) {
      if (!*holder) holder->reset(new OpenDirectoryHolder(hostOpenDirectory(directory)));
      return (*holder)->get();
    }
    std::string inputDirectory;
    std::string outputDirectory;
    std::unique_ptr<OpenDirectoryHolder> inputsOpened;
    std::unique_ptr<OpenDirectoryHolder> outputsOpened;
    OutputRecord record;
    OutputNameClaims claims;
    std::vector<std::string> claimants;  // listed names, by claimant number
    std::string lineText;                // a line being composed, its room kept
    // Its conversions; the last member, as its end may run them.
    ConversionQueue::Pass queued;
  };

  int convertListedFile(FileConversion& file, const std::string& listedName, FilePass* pass);
  void settleGoneInputs(FilePass* pass, const std::string& inputDirectory);
  int convertFilePass(const std::string& inputDirectory, const std::string& outputDirectory,
                      bool topLevel, bool* unreadable);
  int convertSubdirectoryPass(const std::string& inputDirectory, const std::string& outputDirectory,
                              bool topLevel);
  bool subdirectoryFits(const std::string& inputDirectory, const std::string& outputDirectory);
  bool isOnWalkPath(const FileIdentity& identity) const;
  void printCaseOnlyMatches(const std::string& inputDirectory);
  // runClosing: one of the run's closing lines, which -brief shows also
  // when nothing failed.
  void printClosingLine(const std::string& scope, const char* successWording, int knownFailures,
                        int firstConversion, bool runClosing = false);

  const RunPlan& plan_;
  const ConversionSettings& settings_;
  // The name pattern of the whole run ("*.ps", say).
  const std::string searchPattern_;
  // The output directory of the top-level call. When it lies inside the
  // input tree it is never walked as input: its files are outputs of this
  // run, and walking them would convert them again into a deeper output
  // directory, level after level, when the input and output types are
  // alike. Its identity is looked up until it exists, as the batch may
  // make it late.
  const std::string outputRoot_;
  bool outputRootKnown_ = false;
  bool outputRootToBeMade_ = false;
  FileIdentity outputRootIdentity_;
  // The directories being walked, from the top-level input directory down
  // to the one whose subdirectories are being listed. A subdirectory that
  // is one of them, reached again through a link, would be walked without
  // end; it is passed over.
  std::vector<FileIdentity> walkPath_;
  // Every directory walked in this run. Each is walked once: links can
  // reach one directory by many paths (a chain of directories each linking
  // twice to the next doubles the paths at every level), and each later
  // path is passed over.
  std::set<FileIdentity> walked_;
  ConversionQueue& queue_;
  OrderedOutput& output_;
  RunReport& report_;
  // The identity of every conversion's recipe in this run.
  const std::string recipe_;
  // The outputs of gone inputs left in place, which -removegone removes.
  std::size_t keptOfGoneInputs_ = 0;
};

// The outputs the record of the pass shows for inputs of the run's pattern
// that no longer exist in inputDirectory. With -removegone those in place
// and unchanged are removed, and the record forgets the input; without it
// they stay, and -n lists them.
void DirectoryWalk::settleGoneInputs(FilePass* pass, const std::string& inputDirectory) {
  if (queue_.stopped() || pass->record.everyInputListed()) return;
  // An input is gone only from a directory that is there, and is still
  // the one the pass listed: a mistyped, vanished or replaced directory
  // says nothing of its files.
  FileFacts held;
  FileIdentity now;
  OpenDirectory* inputs = pass->openInputDirectory();
  const bool opened = inputs != nullptr && hostFileFactsIn(inputs, ".", &held);
  const bool present =
      opened && hostDirectoryIdentity(inputDirectory, &now) && now == held.identity;
  bool left = false;
  for (const RecordedConversion* gone : pass->record.conversions()) {
    // A long record is not gone through after a stop request.
    if (queue_.stopped()) return;
    // An input the pass listed is there; only the others are looked for,
    // and only those of this input directory.
    if (pass->record.inputListed(gone)) continue;
    const std::string name = pass->record.nameInInputDirectory(*gone);
    if (name.empty() || !hostNameMatches(searchPattern_, name) ||
        (present && !hostIsMissing(inputDirectory + name))) {
      continue;
    }
    if (!present) {
      left = left ||
             std::any_of(gone->files.begin(), gone->files.end(), [pass](const RecordedFile& file) {
               return !hostIsMissing(pass->outputDirectory + file.name);
             });
      continue;
    }
    const std::string& directory = pass->outputDirectory;
    const std::string input = inputDirectory + name;
    std::vector<std::string> unchanged;
    std::vector<std::string> changed;
    for (const RecordedFile& file : gone->files) {
      const std::string path = directory + file.name;
      // A file a later conversion wrote again is that one's.
      if (pass->record.writerOf(file.name) != gone || hostIsMissing(path)) continue;
      (unchangedSinceRecorded(directory, file) ? unchanged : changed).push_back(path);
    }
    if (!settings_.removeGone) {
      keptOfGoneInputs_ += unchanged.size();
      if (settings_.dryRun && !unchanged.empty()) {
        output_.print("Output(s) of %s, which no longer exists, would be left: %s\n", input.c_str(),
                      firstToLast(unchanged).c_str());
      }
      continue;
    }
    if (settings_.dryRun) {
      if (!unchanged.empty()) {
        output_.print("Output(s) of %s, which no longer exists, would be removed: %s\n",
                      input.c_str(), firstToLast(unchanged).c_str());
      }
      continue;
    }
    std::vector<std::string> removed;
    bool allGone = true;
    for (const std::string& path : unchanged) {
      if (hostRemoveFile(path)) {
        removed.push_back(path);
        continue;
      }
      allGone = false;
      output_.print("Warning: Cannot remove %s, the output of %s, which no longer exists!\n",
                    path.c_str(), input.c_str());
    }
    if (!removed.empty()) {
      output_.print("Removed %zu file(s) of %s, which no longer exists: %s\n", removed.size(),
                    input.c_str(), firstToLast(removed).c_str());
    }
    if (!changed.empty()) {
      output_.print(
          "Warning: %zu file(s) that %s, which no longer exists, once wrote are left, as they "
          "have changed since: %s\n",
          changed.size(), input.c_str(), firstToLast(changed).c_str());
    }
    std::string reason;
    if (allGone && pass->record.writable() &&
        !appendToRecord(pass->record.path(), *gone, &reason, true)) {
      output_.print("Warning: Cannot add to the record %s: %s!\n", pass->record.path().c_str(),
                    reason.c_str());
    }
  }
  // Only where removing them, or showing what would become of them, was
  // asked for.
  if (left && (settings_.removeGone || settings_.dryRun)) {
    const std::string named = inputDirectory.empty() ? std::string("The current directory")
                                                     : "Directory " + inputDirectory;
    const char* why = hostIsMissing(inputDirectory) ? "does not exist"
                      : opened                      ? "has changed since it was listed"
                                                    : "cannot be read";
    output_.print("Warning: %s %s; the outputs recorded in %s for its files are left!\n",
                  named.c_str(), why, directoryWording(pass->outputDirectory).c_str());
  }
}

// Prints a closing line whose start names the scope: the success wording
// when no conversion of the scope failed, else how many did. The failures
// are knownFailures and those of the conversions started since the count
// firstConversion; the line waits in its place until they have finished.
// Where names are matched with case respected, the files that the pattern
// misses only for their letter case (IMG_0001.JPG for *.jpg) are named.
void DirectoryWalk::printCaseOnlyMatches(const std::string& inputDirectory) {
  const CaseOnlyMatches matches = findCaseOnlyMatches(inputDirectory, searchPattern_);
  if (matches.count == 0) return;
  output_.print(
      "Note: %d file(s) would match %s but for letter case (%s%s%s); names are matched with "
      "case respected here, so they are not taken.\n",
      matches.count, searchPattern_.c_str(), inputDirectory.c_str(), matches.first.c_str(),
      matches.count > 1 ? " ..." : "");
}

void DirectoryWalk::printClosingLine(const std::string& scope, const char* successWording,
                                     int knownFailures, int firstConversion, bool runClosing) {
  const bool quiet = settings_.brief && !runClosing;
  queue_.printCountingLine(firstConversion, queue_.started(), knownFailures,
                           quiet ? std::string() : scope + " have been " + successWording + "!\n",
                           scope + " have been processed, but ", " conversion(s) failed!\n");
}

// One listed file: not converted when its output names overlap those of
// a file listed before it; else refused, skipped or converted as
// outputVerdict decides. Returns 1 when it failed or was passed over.
int DirectoryWalk::convertListedFile(FileConversion& file, const std::string& listedName,
                                     FilePass* pass) {
  const std::string inputName = file.inputBaseName + "." + settings_.inputType;
  const std::string outputName = OutputSet::plainName(file, settings_.outputType);
  if (!fitsPathText(output_, report_, file.inputDirectory, inputName) ||
      !fitsPathText(output_, report_, file.outputDirectory, outputName)) {
    return 1;
  }
  // Where the record knows the input as it is, it knows its page count:
  // the input is not opened.
  file.record = &pass->record;
  const RecordedInput known =
      lookUpRecordedInput(pass->record, inputName, pass->openInputDirectory(), &file);
  if (known.recorded != nullptr) pass->record.noteInputListed(known.recorded);
  // Counted once for the names, the skip test and the conversion.
  const int pages = countInputPages(plan_, queue_.recipe().pages, &file);
  const OutputSet outputs(plan_, file, pages);
  const ClaimOverlap overlap = pass->claims.claim(outputs.claims("." + settings_.outputType),
                                                  static_cast<int>(pass->claimants.size()));
  if (overlap.overlaps) {
    output_.print("Error: File %s%s is not converted: its output names overlap those of %s%s!\n",
                  file.inputDirectory.c_str(), listedName.c_str(), file.inputDirectory.c_str(),
                  pass->claimants[static_cast<std::size_t>(overlap.claimant)].c_str());
    report_.refused(file.inputDirectory + inputName, file.outputDirectory + outputName,
                    "refused: its output names overlap those of " + file.inputDirectory +
                        pass->claimants[static_cast<std::size_t>(overlap.claimant)]);
    return 1;
  }
  pass->claimants.push_back(listedName);
  // The held-open output directory serves the skip test alone.
  const VerdictInputs verdictInputs{settings_,
                                    recipe_,
                                    file.inputDirectory,
                                    inputName,
                                    pass->record,
                                    known.recorded,
                                    known.sameInput,
                                    known.changed,
                                    settings_.skipExisting ? pass->openOutputDirectory() : nullptr};
  OutputVerdict verdict = outputVerdict(outputs, verdictInputs);
  // Another input's output in place of this one's may be one that a
  // conversion of this pass, still running, removes as no longer its own
  // or replaces: the verdict waits for the running conversions and is
  // taken anew. (An input waiting for its group has not run yet: its
  // outputs are as the record shows them.)
  if ((verdict.kind == OutputVerdict::Kind::RefuseOthersOutput ||
       verdict.kind == OutputVerdict::Kind::ReplaceOthersOutput) &&
      queue_.finishStarted()) {
    verdict = outputVerdict(outputs, verdictInputs);
  }
  if (announceVerdict(verdict, file.inputDirectory + listedName, file.outputDirectory,
                      settings_.dryRun, output_)) {
    report_.refused(file.inputDirectory + inputName, file.outputDirectory + outputName,
                    refusalReason(verdict, file.outputDirectory));
    return 1;
  }
  if (verdict.skipped()) {
    // The line of every file of a rerun, composed without a format.
    std::string& line = pass->lineText;
    line.assign("File ").append(file.inputDirectory).append(listedName);
    line.append(" exists and is skipped...\n");
    if (!settings_.brief) output_.put(line.c_str());
    report_.skipped(file.inputDirectory, listedName, file.outputDirectory, outputName,
                    settings_.updateOutdated ? RunReport::kOutputIsCurrent
                                             : RunReport::kOutputExists);
    return 0;
  }
  if (settings_.dryRun) {
    output_.print("File %s%s would be converted: %s.\n", file.inputDirectory.c_str(),
                  listedName.c_str(), verdict.reason.c_str());
    file.whyConverted = verdict.reason;
  }
  // No later input of this pass claims the names this conversion writes;
  // the earlier outputs it removes are looked at anew by later verdicts.
  return pass->queued.start(file) == QueuedConversion::Refused ? 1 : 0;
}

// The files of one directory that match the search pattern, in host
// order. Returns how many of them failed; a directory that cannot be read
// counts as one, and sets *unreadable.
int DirectoryWalk::convertFilePass(const std::string& inputDirectory,
                                   const std::string& outputDirectory, bool topLevel,
                                   bool* unreadable) {
  *unreadable = false;
  const char* type = settings_.inputType.c_str();
  // The output directory is made before the first listed file, unless it is
  // the input directory itself.
  bool pending = !sameDirectoryText(inputDirectory, outputDirectory);
  bool outputUnmade = false;
  // -brief leaves it out: each line it shows names the directory.
  if (topLevel && !settings_.brief) {
    output_.print(">>>>>>Processing .%s files in current directory...\n", type);
  } else if (!settings_.brief) {
    output_.print(">>>>>>Processing .%s files in directory %s...\n", type, inputDirectory.c_str());
  }
  if (!fitsPathText(output_, report_, inputDirectory, searchPattern_)) return 1;

  const int firstConversion = queue_.started();
  int failures = 0;
  {
    FilePass pass(inputDirectory, outputDirectory, settings_.dryRun, output_, queue_);
    FileEntry entry;
    std::string readError;
    DirSearchHolder listing(hostFindFirst(inputDirectory + searchPattern_, &entry, &readError));
    if (!listing && readError.empty()) {
      // "No any" is the message as users and their scripts know it.
      if (topLevel || !settings_.brief) {
        output_.print("No any .%s file is found!\n", type);
        printCaseOnlyMatches(inputDirectory);
      }
      settleGoneInputs(&pass, inputDirectory);
      return 0;
    }
    if (!listing) {
      // The closing line follows, counting the directory as one failure.
      reportUnreadable(output_, report_, inputDirectory, readError);
      *unreadable = true;
      ++failures;
    }
    FileConversion passFile;
    passFile.inputDirectory = inputDirectory;
    passFile.outputDirectory = outputDirectory;
    passFile.filesMayFollow =
        settings_.searchSubdirectories || searchPattern_.find_first_of("*?") != std::string::npos;
    FileConversion listedFile;
    for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
      if (queue_.stopped()) break;
      // The record is the program's own, never an input.
      if (isDirectory(entry) || isRecordName(entry.name)) continue;
      if (passedOverAsNoFile(output_, report_, inputDirectory, entry)) {
        ++failures;
        continue;
      }
      if (pending) {
        // Levels above without files of their own are made too, inside
        // the run's output directory, which alone keeps its one level.
        // -n makes none, but says what making them would say.
        const DirectoryMaking making =
            settings_.dryRun ? DirectoryMaking::Preview : DirectoryMaking::Make;
        bool made = true;
        if (topLevel) {
          made = makeOutputDirectory(output_, outputDirectory, making);
        } else if (!settings_.dryRun || !outputRootToBeMade_) {
          made = makeOutputLevels(output_, outputRoot_, outputDirectory, making);
        }
        outputUnmade = settings_.dryRun && !made;
        pending = false;
      }
      // Assigned into the one object of the pass, whose texts keep their
      // room: no directory text is copied anew for each file.
      listedFile = passFile;
      listedFile.inputBaseName = stripExtension(entry.name);
      listedFile.outputBaseName = listedFile.inputBaseName;
      listedFile.outputDirectoryUnmade = outputUnmade;
      failures += convertListedFile(listedFile, entry.name, &pass);
    }
    // The files that wait for a group start once the pass has listed them all.
    pass.queued.end();
    if (listing) settleGoneInputs(&pass, inputDirectory);
  }

  const std::string scope = std::string("All .") + type + " files in " +
                            (topLevel ? "current directory" : "directory " + inputDirectory);
  printClosingLine(scope, "converted successfully", failures, firstConversion, topLevel);
  return failures;
}

// A subdirectory is entered only when the texts its call composes before
// its first file fit: its two directory texts and its two searches.
bool DirectoryWalk::subdirectoryFits(const std::string& inputDirectory,
                                     const std::string& outputDirectory) {
  return fitsPathText(output_, report_, inputDirectory, "") &&
         fitsPathText(output_, report_, outputDirectory, "") &&
         fitsPathText(output_, report_, inputDirectory, searchPattern_) &&
         fitsPathText(output_, report_, inputDirectory, kEveryEntry);
}

bool DirectoryWalk::isOnWalkPath(const FileIdentity& identity) const {
  return std::find(walkPath_.begin(), walkPath_.end(), identity) != walkPath_.end();
}

// Every subdirectory of inputDirectory, depth first, mirrored under
// outputDirectory. The listing stays open while the deeper calls run.
// Returns how many conversions failed below inputDirectory; a subdirectory
// passed over for its path length or its name, or a directory that cannot
// be read, counts as one. A subdirectory that is already being walked, has
// been walked before in this run, or is the output directory, is passed
// over with a warning and counts as no failure: nothing of it is left
// unconverted.
int DirectoryWalk::convertSubdirectoryPass(const std::string& inputDirectory,
                                           const std::string& outputDirectory, bool topLevel) {
  const char* type = settings_.inputType.c_str();
  if (!fitsPathText(output_, report_, inputDirectory, kEveryEntry)) return 1;
  if (!outputRootKnown_) {
    outputRootKnown_ = hostDirectoryIdentity(outputRoot_, &outputRootIdentity_);
  }

  bool visited = false;
  int failures = 0;
  const int firstConversion = queue_.started();
  {
    FileEntry entry;
    std::string readError;
    DirSearchHolder listing(hostFindFirst(inputDirectory + kEveryEntry, &entry, &readError,
                                          ListedKinds::Directories));
    if (!listing && !readError.empty()) {
      reportUnreadable(output_, report_, inputDirectory, readError);
      return 1;
    }
    if (!listing) {
      output_.print("Failed to find subdirectories in %s!\n", inputDirectory.c_str());
      return 0;
    }
    do {
      if (queue_.stopped()) break;
      if (!isDirectory(entry) || entry.name == "." || entry.name == "..") continue;
      if (passedOverAsNoFile(output_, report_, inputDirectory, entry)) {
        ++failures;
        continue;
      }
      const std::string subInput = inputDirectory + entry.name + kDirSeparator;
      const std::string subOutput = outputDirectory + entry.name + kDirSeparator;
      if (!subdirectoryFits(subInput, subOutput)) {
        ++failures;
        continue;
      }
      // A conversion's temporary directory holds no input. Only one that
      // this program made is passed over, those of this run without a
      // line, as they come and go while its conversions run; any other
      // directory, of whatever name, is walked.
      int processId = 0;
      if (OutputSet::isTemporaryDirectoryName(entry.name, &processId) &&
          holdOwnTemporaryDirectory(subInput) != nullptr) {
        if (processId != hostProcessId()) {
          output_.print(
              "Warning: Subdirectory %s is passed over: it is a temporary directory of another "
              "run of this program!\n",
              subInput.c_str());
        }
        continue;
      }
      FileIdentity identity;
      const bool known = hostDirectoryIdentity(subInput, &identity);
      if (known && isOnWalkPath(identity)) {
        output_.print("Warning: Subdirectory %s is passed over: it is already being processed!\n",
                      subInput.c_str());
        continue;
      }
      if (known && outputRootKnown_ && identity == outputRootIdentity_) {
        output_.print("Warning: Subdirectory %s is passed over: it is the output directory!\n",
                      subInput.c_str());
        continue;
      }
      if (known && !walked_.insert(identity).second) {
        output_.print("Warning: Subdirectory %s is passed over: it has been processed already!\n",
                      subInput.c_str());
        continue;
      }
      visited = true;
      if (!settings_.brief) {
        output_.print(">>>>>>Processing .%s files in subdirectory %s...\n", type, subInput.c_str());
      }
      if (known) walkPath_.push_back(identity);
      const int firstSubConversion = queue_.started();
      const int subFailures = walk(subInput, subOutput, false);
      if (known) walkPath_.pop_back();
      // Without the blank, as users and their scripts know this line.
      printClosingLine(std::string("<<<<<<All .") + type + " files in subdirectory " + subInput,
                       "convertedsuccessfully", subFailures, firstSubConversion);
      failures += subFailures;
    } while (hostFindNext(listing.get(), &entry));
  }

  if (visited) {
    printClosingLine(std::string("All .") + type + " files in all subdirectories",
                     "converted successfully", failures, firstConversion, topLevel);
  }
  return failures;
}

int DirectoryWalk::walk(const std::string& inputDirectory, const std::string& outputDirectory,
                        bool topLevel) {
  bool unreadable = false;
  int failures = convertFilePass(inputDirectory, outputDirectory, topLevel, &unreadable);
  // A directory that cannot be read has been reported; its subdirectories
  // cannot be listed either.
  if (settings_.searchSubdirectories && !unreadable) {
    failures += convertSubdirectoryPass(inputDirectory, outputDirectory, topLevel);
  }
  return failures;
}

int DirectoryWalk::walkTop(const std::string& inputDirectory) {
  FileIdentity identity;
  if (hostDirectoryIdentity(inputDirectory, &identity)) {
    walkPath_.push_back(identity);
    walked_.insert(identity);
  }
  const int failures = walk(inputDirectory, outputRoot_, true);
  // The run ends with the conversions and lines still waiting.
  queue_.finishAll();
  // Once for the run, after its closing lines; -n has listed them.
  if (keptOfGoneInputs_ > 0 && !settings_.dryRun) {
    output_.print("Kept %zu output(s) of inputs no longer there; -removegone removes them.\n",
                  keptOfGoneInputs_);
  }
  return failures;
}

}  // namespace

int convertDirectory(const RunPlan& plan, const std::string& inputDirectory,
                     const std::string& searchBaseName, const std::string& outputDirectory,
                     ConversionQueue& queue, OrderedOutput& output, RunReport& report) {
  DirectoryWalk walk(plan, searchBaseName + "." + plan.settings.inputType, outputDirectory, queue,
                     output, report);
  return walk.walkTop(inputDirectory);
}
