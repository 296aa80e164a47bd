// SPDX-License-Identifier: Apache-2.0
#include "cli/argument-loop.h"

#include <cstdio>

#include "cli/option-resemblance.h"
#include "cli/value-options.h"
#include "core/ascii-case.h"
#include "host/platform.h"
#include "host/processes.h"

namespace {

// The value of an option or a file specification, in the form the program
// stores it: lower case where the host ignores case in names, as typed
// elsewhere.
std::string storedForm(const std::string& typed) {
  return kFoldCase ? asciiLowerCopy(typed) : typed;
}

bool handOn(const std::string& argument, ConversionSettings& settings, CommandLine* commandLine) {
  if (!commandLine->overflowError.empty()) return false;
  if (appendPassThrough(argument, &settings.passThroughOptions)) return true;
  char line[160];
  std::snprintf(line, sizeof line,
                "Error: The options handed on to the converter would be longer than %zu "
                "characters at the argument ",
                kFieldCapacity);
  commandLine->overflowError = line + argument + "!\n";
  return false;
}

// The argument as one word of a command line that is split by the rules
// of splitCommandWords: as typed when it is not empty and holds no blank,
// tab or double quote, nor a character that cmd would act on outside
// double quotes (as in the geometry -resize 100x100> or a label a&b); else
// in double quotes, with a backslash before each double quote of its own
// and the backslashes in front of a double quote, its own or the closing
// one, doubled.
std::string commandLineWord(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"&|<>^") == std::string::npos) {
    return argument;
  }
  std::string word = "\"";
  std::string::size_type backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    word.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    word += c;
  }
  word.append(2 * backslashes, '\\');
  return word + "\"";
}

// Anything but an option: "-" and "@" start the converter's options and
// argument files, "+" and a letter ImageMagick's reset forms (+repage). A
// file of such a name is named with a directory ("./+x.jpg").
bool isFileSpecification(const std::string& typed) {
  if (typed.empty()) return true;
  if (typed[0] == '-' || typed[0] == '@') return false;
  const bool plusOption = typed[0] == '+' && typed.size() > 1 && asciiLower(typed[1]) >= 'a' &&
                          asciiLower(typed[1]) <= 'z';
  return !plusOption;
}

// Most conversions at once that "-jobs=" accepts.
constexpr int kMostJobs = 256;

// Reads the value of "-jobs=": a number from 0 to kMostJobs, where 0 or an
// empty value means one per processor. The host may run fewer side by side
// (kMaxProcessesAtOnce), and then that many run.
void readJobs(const std::string& value, ConversionSettings& settings, CommandLine* commandLine) {
  int jobs = 0;
  for (char c : value) {
    if (c < '0' || c > '9' || jobs > kMostJobs) {
      jobs = kMostJobs + 1;
      break;
    }
    jobs = jobs * 10 + (c - '0');
  }
  if (jobs > kMostJobs) {
    if (commandLine->jobsError.empty()) {
      commandLine->jobsError = "Error: The value of -jobs= must be a number from 0 to " +
                               std::to_string(kMostJobs) + ", not " + value + "!\n";
    }
    return;
  }
  if (jobs == 0) jobs = hostProcessorCount();
  if (jobs > kMostJobs) jobs = kMostJobs;
  settings.jobs = jobs < kMaxProcessesAtOnce ? jobs : kMaxProcessesAtOnce;
}

// The longest time limit that "-timeout=" accepts: a year, in seconds.
constexpr int kLongestTimeLimit = 366 * 24 * 60 * 60;

// Reads the value of "-timeout=": a number of seconds from 1 to
// kLongestTimeLimit.
void readTimeLimit(const std::string& value, ConversionSettings& settings,
                   CommandLine* commandLine) {
  long long seconds = value.empty() ? -1 : 0;
  for (char c : value) {
    if (c < '0' || c > '9' || seconds > kLongestTimeLimit) {
      seconds = -1;
      break;
    }
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > kLongestTimeLimit) {
    if (commandLine->timeLimitError.empty()) {
      commandLine->timeLimitError =
          "Error: The value of -timeout= must be a number of seconds "
          "from 1 to " +
          std::to_string(kLongestTimeLimit) + ", not " + value + "!\n";
    }
    return;
  }
  settings.timeLimitSeconds = static_cast<int>(seconds);
}

}  // namespace

bool appendPassThrough(const std::string& argument, std::string* options) {
  std::string piece = " " + commandLineWord(argument);
  if (options->size() + piece.size() > kFieldCapacity) return false;
  *options += piece;
  return true;
}

void readArguments(const std::vector<std::string>& args, ConversionSettings& settings,
                   CommandLine* commandLine) {
  for (std::vector<std::string>::size_type i = 0; i < args.size(); ++i) {
    const std::string& typed = args[i];
    const std::string lower = asciiLowerCopy(typed);
    if (lower == "-about") {
      commandLine->about = true;
      return;
    }
    if (lower == "--help") {
      commandLine->help = true;
      return;
    }
    if (lower == "-s") {
      settings.searchSubdirectories = true;
    } else if (lower == "-ns") {
      settings.searchSubdirectories = false;
    } else if (lower == "-skip") {
      settings.skipExisting = true;
      settings.updateOutdated = false;
    } else if (lower == "-overwrite") {
      settings.skipExisting = false;
      settings.updateOutdated = false;
    } else if (lower == "-update") {
      settings.skipExisting = true;
      settings.updateOutdated = true;
    } else if (lower == "-n") {
      settings.dryRun = true;
    } else if (lower == "-removegone") {
      settings.removeGone = true;
    } else if (lower == "-group") {
      settings.grouped = true;
    } else if (lower == "-brief") {
      settings.brief = true;
    } else if (lower.compare(0, 8, "-report=") == 0) {
      commandLine->reportPath = typed.substr(8);
    } else if (lower == "-imagemagick" || lower == "-im") {
      settings.engine = EngineKind::ImageMagick;
    } else if (lower == "-ghostscript" || lower == "-gs") {
      settings.engine = EngineKind::Ghostscript;
    } else if (lower == "-irfanview" || lower == "-i-view" || lower == "-iv") {
      settings.engine = EngineKind::IrfanView;
    } else if (lower.compare(0, 10, "-iconvert=") == 0) {
      settings.converterFileName = storedForm(typed.substr(10));
      settings.converterFileNameGiven = true;
    } else if (lower.compare(0, 7, "-itype=") == 0) {
      settings.inputType = storedForm(typed.substr(7));
    } else if (lower.compare(0, 6, "-jobs=") == 0) {
      readJobs(typed.substr(6), settings, commandLine);
    } else if (lower.compare(0, 9, "-timeout=") == 0) {
      readTimeLimit(typed.substr(9), settings, commandLine);
    } else if (lower.compare(0, 7, "-otype=") == 0) {
      settings.outputType = storedForm(typed.substr(7));
    } else if (isFileSpecification(typed)) {
      if (!typed.empty()) ++commandLine->fileSpecCount;
      if (commandLine->inputSpec.empty()) {
        commandLine->inputSpec = storedForm(typed);
      } else {
        commandLine->outputSpec = storedForm(typed);
      }
    } else {
      commandLine->resemblanceWarnings += optionResemblanceWarning(typed);
      handOn(typed, settings, commandLine);
      // Values missing at the end of the arguments are not waited for.
      int values = optionValueCount(typed);
      if (i + 1 < args.size() && takesJobsValueElsewhere(typed, args[i + 1])) values = 1;
      for (; values > 0 && i + 1 < args.size(); --values) {
        ++i;
        handOn(args[i], settings, commandLine);
      }
    }
  }
}
