// SPDX-License-Identifier: Apache-2.0
// The file being converted: which input, into which output.
#ifndef BROVANTA_JOBS_FILE_CONVERSION_H_
#define BROVANTA_JOBS_FILE_CONVERSION_H_

#include <optional>
#include <string>

class OutputDirectoryNames;

// The paths are directory + base name + "." + the settings' type of that
// side. Both directory texts are empty or end with kDirSeparator.
struct FileConversion {
  std::string inputDirectory;
  std::string inputBaseName;
  std::string outputDirectory;
  std::string outputBaseName;
  // What a batch has learnt already, so that it is not learnt again: the
  // input's page count as countPages gives it (countInputPages), and the
  // names of the output directory, which the batch lists once for all the
  // files of a directory (nullptr: the conversion lists what it needs).
  std::optional<int> pageCount;
  OutputDirectoryNames* outputListing = nullptr;
};

#endif  // BROVANTA_JOBS_FILE_CONVERSION_H_
