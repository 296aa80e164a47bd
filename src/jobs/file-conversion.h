// SPDX-License-Identifier: Apache-2.0
// The file being converted: which input, into which output.
#ifndef BROVANTA_JOBS_FILE_CONVERSION_H_
#define BROVANTA_JOBS_FILE_CONVERSION_H_

#include <optional>
#include <string>

#include "host/files.h"

class OutputRecord;

// The paths are directory + base name + "." + the settings' type of that
// side. Both directory texts are empty or end with kDirSeparator.
struct FileConversion {
  std::string inputDirectory;
  std::string inputBaseName;
  std::string outputDirectory;
  std::string outputBaseName;
  // What a batch has learnt already, so that it is not learnt again: the
  // input's page count as countPages gives it (countInputPages).
  std::optional<int> pageCount;
  // The input's facts (size, time, identity) when looked at already.
  std::optional<FileFacts> inputFacts = std::nullopt;
  // The record of the output directory, which the caller keeps while the
  // conversion is prepared; nullptr: none is read or written.
  OutputRecord* record = nullptr;
  // -n: the output directory does not exist and the run could not make
  // it, so the conversion would fail.
  bool outputDirectoryUnmade = false;
  // How many converters it may run at once: a long document's pages may
  // be shared among that many processes (page-ranges.h).
  int places = 1;
  // Other files of a batch may follow it (a wildcard or -s), and would
  // use the places too: its pages are shared only where ranges are long.
  bool filesMayFollow = false;
  // -n: why a batch would convert it, as its line says.
  std::string whyConverted{};
};

#endif  // BROVANTA_JOBS_FILE_CONVERSION_H_
