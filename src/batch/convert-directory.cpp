#include "batch/convert-directory.h"

#include <algorithm>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ascii-case.h"
#include "core/ordered-output.h"
#include "core/path-naming.h"
#include "host/host.h"
#include "jobs/convert-file.h"
#include "jobs/running-conversions.h"

namespace {

// The name pattern of the whole run ("*.ps", say). The top-level call builds
// it from the input base name and type before its first listed file
// overwrites the base name; every deeper call uses it unchanged.
std::string searchPattern;

constexpr const char* kEveryEntry = "*.*";

// The directories being walked, from the top-level input directory down to
// the one whose subdirectories are being listed. A subdirectory that is one
// of them, reached again through a link, would be walked without end; it is
// passed over.
std::vector<FileIdentity> walkPath;

// Every directory walked in this run. Each is walked once: links can reach
// one directory by many paths (a chain of directories each linking twice to
// the next doubles the paths at every level), and each later path is
// passed over.
std::set<FileIdentity> walked;

// The output directory of the top-level call. When it lies inside the input
// tree it is never walked as input: its files are outputs of this run, and
// walking them would convert them again into a deeper output directory,
// level after level, when the input and output types are alike. Its
// identity is looked up until it exists, as the batch may make it late.
std::string outputRoot;
bool outputRootKnown = false;
FileIdentity outputRootIdentity;

bool isDirectory(const FileEntry& entry) { return (entry.attributes & kDirectoryAttribute) != 0; }

// True when directory + name fits in a path text. A longer text is never
// handed to the host: its file or subdirectory is passed over with a line
// that names it.
bool fitsPathText(const std::string& directory, const std::string& name) {
  if (directory.size() + name.size() <= kMaxPathLength) return true;
  printOutput("Error: The path %s%s is longer than %zu characters and is passed over!\n",
              directory.c_str(), name.c_str(), kMaxPathLength);
  return false;
}

// Prints a closing line whose start names the scope: the success wording
// when no conversion of the scope failed, else how many did. The failures
// are knownFailures and those of the conversions started since the count
// firstConversion; the line waits in its place until they have finished.
void printClosingLine(const std::string& scope, const char* successWording, int knownFailures,
                      int firstConversion) {
  printCountingLine(firstConversion, conversionsStarted(), knownFailures,
                    scope + " have been " + successWording + "!\n",
                    scope + " have been processed, but ", " conversion(s) failed!\n");
}

// After this many outputs of one pass were found to exist, the pass is
// taken for a rerun over converted files, and the output directory is
// listed once so that the remaining tests need no search of their own.
constexpr int kHitsBeforeListing = 8;

// The existence test of one file pass. A name seen in the output
// directory's listing exists; any other name is looked for exactly, so an
// output made after the listing is still found. Memory follows one output
// directory, and a pass whose outputs are mostly missing never lists it.
struct OutputIndex {
  int exactHits = 0;
  bool listed = false;
  std::vector<std::string> names;  // sorted; folded where names ignore case
};

std::string nameKey(const std::string& name) { return kFoldCase ? asciiLowerCopy(name) : name; }

void listOutputDirectory(const std::string& outputDirectory, OutputIndex* index) {
  index->listed = true;
  // Without a listing every test stays exact.
  if (outputDirectory.size() + std::char_traits<char>::length(kEveryEntry) > kMaxPathLength) return;
  FileEntry entry;
  DirSearchHolder listing(hostFindFirst(outputDirectory + kEveryEntry, &entry));
  if (!listing) return;
  do {
    index->names.push_back(nameKey(entry.name));
  } while (hostFindNext(listing.get(), &entry));
  // POSIX lists in byte order already.
  if (!std::is_sorted(index->names.begin(), index->names.end())) {
    std::sort(index->names.begin(), index->names.end());
  }
}

bool outputExists(const std::string& outputDirectory, const std::string& outputName,
                  OutputIndex* index) {
  if (index->listed &&
      std::binary_search(index->names.begin(), index->names.end(), nameKey(outputName))) {
    return true;
  }
  FileEntry existing;
  if (!hostFindExact(outputDirectory + outputName, &existing)) return false;
  if (!index->listed && ++index->exactHits >= kHitsBeforeListing) {
    listOutputDirectory(outputDirectory, index);
  }
  return true;
}

// An output that counts for the skip test: any entry of that name but an
// empty file, which a converter leaves when it refused the job.
bool finishedEntryExists(const std::string& outputDirectory, const std::string& name,
                         OutputIndex* index) {
  return !name.empty() && outputExists(outputDirectory, name, index) &&
         !hostIsEmptyFile(outputDirectory + name);
}

// The files a finished conversion of the current input leaves, looked for
// under the names the converter gives them: page-numbered pages (the first
// and the last declared one), ImageMagick's first scene, the renamed
// gz-EPS file.
bool finishedOutputExists(const ConversionSettings& settings, const std::string& inputDirectory,
                          const std::string& outputDirectory, OutputIndex* index) {
  const FinishedOutput finished = finishedOutput(settings, inputDirectory);
  if (!finishedEntryExists(outputDirectory, finished.name, index) &&
      !finishedEntryExists(outputDirectory, finished.alternative, index)) {
    return false;
  }
  return finished.lastPage.empty() ||
         finishedEntryExists(outputDirectory, finished.lastPage, index);
}

// The text that names a directory in a line.
std::string directoryWording(const std::string& directory) {
  return directory.empty() ? std::string("the current directory") : "directory " + directory;
}

// Reports a directory that exists but cannot be listed. Its files were
// never looked at: a failure of its scope.
void reportUnreadable(const std::string& directory, const std::string& reason) {
  printOutput("Error: Cannot read %s: %s!\n", directoryWording(directory).c_str(),
              reason.c_str());
}

// A listed entry that cannot be converted under its listed name: neither a
// regular file nor a directory, a device name, or a name that would lead
// elsewhere when joined to its directory. Reported with one line; true
// when the entry is passed over.
bool passedOverAsNoFile(const std::string& directory, const FileEntry& entry) {
  const char* why = nullptr;
  if ((entry.attributes & kNotAFileAttribute) != 0 && !isDirectory(entry)) {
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
  printOutput("Error: %s%s %s and is passed over!\n", directory.c_str(), entry.name.c_str(), why);
  return true;
}

// One listed file, whose base names are already in settings: skipped when
// its output exists (a directory of that name counts) and skipping is on,
// converted otherwise. Returns 1 when it failed or was passed over.
int convertListedFile(ConversionSettings& settings, const std::string& inputDirectory,
                      const std::string& outputDirectory, const std::string& listedName,
                      OutputIndex* outputs) {
  const std::string inputName = settings.inputBaseName + "." + settings.inputType;
  const std::string outputName = settings.outputBaseName + "." + settings.outputType;
  if (!fitsPathText(inputDirectory, inputName) || !fitsPathText(outputDirectory, outputName)) {
    return 1;
  }
  if (settings.skipExisting &&
      finishedOutputExists(settings, inputDirectory, outputDirectory, outputs)) {
    printOutput("File %s%s exists and is skipped...\n", inputDirectory.c_str(),
                listedName.c_str());
    return 0;
  }
  const int failed = startConversion(settings, inputDirectory, outputDirectory);
  // A failed conversion removes what it wrote, which a listing may hold.
  // One that runs on beside the batch writes only its own outputs, which
  // no later test of this pass looks for.
  if (failed != 0 && outputs->listed) *outputs = OutputIndex();
  return failed;
}

// The files of one directory that match searchPattern, in host order.
// Returns how many of them failed; a directory that cannot be read counts
// as one, and sets *unreadable.
int convertFilePass(ConversionSettings& settings, const std::string& inputDirectory,
                    const std::string& outputDirectory, bool topLevel, bool* unreadable) {
  *unreadable = false;
  const char* type = settings.inputType.c_str();
  // The output directory is made before the first listed file, unless it is
  // the input directory itself.
  bool pending = !sameDirectoryText(inputDirectory, outputDirectory);
  if (topLevel) {
    printOutput(">>>>>>Processing .%s files in current directory...\n", type);
    searchPattern = settings.inputBaseName + "." + settings.inputType;
  } else {
    printOutput(">>>>>>Processing .%s files in directory %s...\n", type, inputDirectory.c_str());
  }
  if (!fitsPathText(inputDirectory, searchPattern)) return 1;

  const int firstConversion = conversionsStarted();
  int failures = 0;
  {
    OutputIndex outputs;
    FileEntry entry;
    std::string readError;
    DirSearchHolder listing(hostFindFirst(inputDirectory + searchPattern, &entry, &readError));
    if (!listing && readError.empty()) {
      // "No any" is the message as users and their scripts know it.
      printOutput("No any .%s file is found!\n", type);
      return 0;
    }
    if (!listing) {
      // The closing line follows, counting the directory as one failure.
      reportUnreadable(inputDirectory, readError);
      *unreadable = true;
      ++failures;
    }
    for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
      if (conversionsStopped()) break;
      if (isDirectory(entry)) continue;
      if (passedOverAsNoFile(inputDirectory, entry)) {
        ++failures;
        continue;
      }
      if (pending) {
        // Levels above without files of their own are made too, inside
        // the run's output directory, which alone keeps its one level.
        if (topLevel) {
          makeOutputDirectory(outputDirectory);
        } else {
          makeOutputLevels(outputRoot, outputDirectory);
        }
        pending = false;
      }
      settings.inputBaseName = stripExtension(entry.name);
      settings.outputBaseName = settings.inputBaseName;
      failures +=
          convertListedFile(settings, inputDirectory, outputDirectory, entry.name, &outputs);
    }
  }

  const std::string scope = std::string("All .") + type + " files in " +
                            (topLevel ? "current directory" : "directory " + inputDirectory);
  printClosingLine(scope, "converted successfully", failures, firstConversion);
  return failures;
}

// A subdirectory is entered only when the texts its call composes before
// its first file fit: its two directory texts and its two searches.
bool subdirectoryFits(const std::string& inputDirectory, const std::string& outputDirectory) {
  return fitsPathText(inputDirectory, "") && fitsPathText(outputDirectory, "") &&
         fitsPathText(inputDirectory, searchPattern) && fitsPathText(inputDirectory, kEveryEntry);
}

bool isOnWalkPath(const FileIdentity& identity) {
  return std::find(walkPath.begin(), walkPath.end(), identity) != walkPath.end();
}

// Every subdirectory of inputDirectory, depth first, mirrored under
// outputDirectory. The listing stays open while the deeper calls run.
// Returns how many conversions failed below inputDirectory; a subdirectory
// passed over for its path length or its name, or a directory that cannot
// be read, counts as one. A subdirectory that is already being walked, has
// been walked before in this run, or is the output directory, is passed
// over with a warning and counts as no failure: nothing of it is left
// unconverted.
int convertSubdirectoryPass(ConversionSettings& settings, const std::string& inputDirectory,
                            const std::string& outputDirectory) {
  const char* type = settings.inputType.c_str();
  if (!fitsPathText(inputDirectory, kEveryEntry)) return 1;
  if (!outputRootKnown) outputRootKnown = hostDirectoryIdentity(outputRoot, &outputRootIdentity);

  bool visited = false;
  int failures = 0;
  const int firstConversion = conversionsStarted();
  {
    FileEntry entry;
    std::string readError;
    DirSearchHolder listing(hostFindFirst(inputDirectory + kEveryEntry, &entry, &readError));
    if (!listing && !readError.empty()) {
      reportUnreadable(inputDirectory, readError);
      return 1;
    }
    if (!listing) {
      printOutput("Failed to find subdirectories in %s!\n", inputDirectory.c_str());
      return 0;
    }
    do {
      if (conversionsStopped()) break;
      if (!isDirectory(entry) || entry.name == "." || entry.name == "..") continue;
      if (passedOverAsNoFile(inputDirectory, entry)) {
        ++failures;
        continue;
      }
      const std::string subInput = inputDirectory + entry.name + kDirSeparator;
      const std::string subOutput = outputDirectory + entry.name + kDirSeparator;
      if (!subdirectoryFits(subInput, subOutput)) {
        ++failures;
        continue;
      }
      FileIdentity identity;
      const bool known = hostDirectoryIdentity(subInput, &identity);
      if (known && isOnWalkPath(identity)) {
        printOutput("Warning: Subdirectory %s is passed over: it is already being processed!\n",
                    subInput.c_str());
        continue;
      }
      if (known && outputRootKnown && identity == outputRootIdentity) {
        printOutput("Warning: Subdirectory %s is passed over: it is the output directory!\n",
                    subInput.c_str());
        continue;
      }
      if (known && !walked.insert(identity).second) {
        printOutput("Warning: Subdirectory %s is passed over: it has been processed already!\n",
                    subInput.c_str());
        continue;
      }
      visited = true;
      printOutput(">>>>>>Processing .%s files in subdirectory %s...\n", type, subInput.c_str());
      if (known) walkPath.push_back(identity);
      const int firstSubConversion = conversionsStarted();
      int subFailures = convertDirectory(settings, subInput, subOutput, false);
      if (known) walkPath.pop_back();
      // Without the blank, as users and their scripts know this line.
      printClosingLine(std::string("<<<<<<All .") + type + " files in subdirectory " + subInput,
                       "convertedsuccessfully", subFailures, firstSubConversion);
      failures += subFailures;
    } while (hostFindNext(listing.get(), &entry));
  }

  if (visited) {
    printClosingLine(std::string("All .") + type + " files in all subdirectories",
                     "converted successfully", failures, firstConversion);
  }
  return failures;
}

}  // namespace

int convertDirectory(ConversionSettings& settings, const std::string& inputDirectory,
                     const std::string& outputDirectory, bool topLevel) {
  if (topLevel) {
    outputRoot = outputDirectory;
    outputRootKnown = false;
    walkPath.clear();
    walked.clear();
    FileIdentity identity;
    if (hostDirectoryIdentity(inputDirectory, &identity)) {
      walkPath.push_back(identity);
      walked.insert(identity);
    }
  }
  bool unreadable = false;
  int failures = convertFilePass(settings, inputDirectory, outputDirectory, topLevel, &unreadable);
  // A directory that cannot be read has been reported; its subdirectories
  // cannot be listed either.
  if (settings.searchSubdirectories && !unreadable) {
    failures += convertSubdirectoryPass(settings, inputDirectory, outputDirectory);
  }
  // The run ends with the conversions and lines still waiting.
  if (topLevel) finishConversions();
  return failures;
}
