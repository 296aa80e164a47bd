// SPDX-License-Identifier: Apache-2.0
#include "batch/outdated-output.h"

#include <string>

#include "host/files.h"
#include "jobs/convert-file.h"

namespace {

// True when path exists and was last modified at since or later.
bool notOlder(const std::string& path, FileTime since) {
  FileTime time;
  return hostModificationTime(path, &time) && !(time < since);
}

bool holdsSomething(const std::string& path) {
  FileTime time;
  return hostModificationTime(path, &time) && !hostIsEmptyFile(path);
}

}  // namespace

bool outputIsCurrent(const ConversionSettings& settings, const FileConversion& file) {
  FileTime input;
  if (!hostModificationTime(file.inputDirectory + file.inputBaseName + "." + settings.inputType,
                            &input)) {
    return false;
  }
  const FinishedOutput finished = finishedOutput(settings, file);
  const std::string& directory = file.outputDirectory;
  // As the skip test: the first scene stands for an output that is missing
  // or empty (what a converter that refused the job leaves).
  const std::string& first =
      finished.alternative.empty() || holdsSomething(directory + finished.name)
          ? finished.name
          : finished.alternative;
  if (!notOlder(directory + first, input)) return false;
  return finished.lastPage.empty() || notOlder(directory + finished.lastPage, input);
}
