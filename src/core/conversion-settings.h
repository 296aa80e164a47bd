// SPDX-License-Identifier: Apache-2.0
// What the command line asked for. Program entry fills it from the
// arguments; from then on it is only read. What was found on the machine
// (the converter and its command) is engine selection's SelectedEngine,
// and the names of one run and of each file are the caller's.
#ifndef BROVANTA_CORE_CONVERSION_SETTINGS_H_
#define BROVANTA_CORE_CONVERSION_SETTINGS_H_

#include <cstddef>
#include <string>

#include "host/platform.h"

enum class EngineKind {
  Auto = 0,
  ImageMagick = 1,
  Ghostscript = 2,
  PacompGz = 3,
  PacompGzEps = 4,
  IrfanView = 5,
};

// Capacities of the texts, in characters without a terminator. The record
// holds std::string, so nothing can overflow; these are the limits that the
// program checks before it stores or composes a text.
constexpr std::size_t kTypeCapacity = 11;
constexpr std::size_t kFieldCapacity = 263;            // options, converter names, commands
constexpr std::size_t kPathCapacity = kMaxPathLength;  // paths, directory texts, base names

struct ConversionSettings {
  // The engine asked for; Auto: the one the types call for.
  EngineKind engine = EngineKind::Auto;
  bool searchSubdirectories = false;
  bool skipExisting = true;
  // With skipExisting: an output older than its input does not count as
  // existing, and the input is converted again (-update).
  bool updateOutdated = false;
  std::string inputType;
  std::string outputType;
  // Handed-on arguments, each preceded by one blank.
  std::string passThroughOptions;
  // Set by -iconvert=: the name given there is the only one looked for.
  // Empty: the platform's name of ImageMagick's converter.
  std::string converterFileName;
  bool converterFileNameGiven = false;
  // How many conversions of a batch may run at once; 1 waits for each.
  int jobs = 1;
  // -group: the files of a batch directory that go to Ghostscript or to
  // ImageMagick run in groups, one converter process for many files.
  bool grouped = false;
  // -timeout=SECONDS: a conversion (a document of a group too) that runs
  // longer is ended and fails; 0: no limit.
  int timeLimitSeconds = 0;
  // -removegone: the outputs that the record of an output directory shows
  // for inputs that no longer exist are removed, where unchanged.
  bool removeGone = false;
  // -n: every step but the conversions, which are shown and not run;
  // no directory is made and nothing removed.
  bool dryRun = false;
  // -brief: only what failed or was refused is printed, and the closing
  // lines; nothing for a file skipped or finished.
  bool brief = false;
};

#endif  // BROVANTA_CORE_CONVERSION_SETTINGS_H_
