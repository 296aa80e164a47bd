// SPDX-License-Identifier: Apache-2.0
#include "batch/outdated-output.h"

#include <string>

#include "host/files.h"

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

bool outputIsCurrent(const OutputSet& outputs, const std::string& inputPath) {
  FileTime input;
  if (!hostModificationTime(inputPath, &input)) return false;
  // As the skip test: the first scene stands for an output that is missing
  // or empty (what a converter that refused the job leaves).
  const std::string proof =
      outputs.renamedArchive().empty() ? outputs.firstName() : outputs.renamedArchive();
  const std::string& first = outputs.firstScene().empty() || holdsSomething(outputs.path(proof))
                                 ? proof
                                 : outputs.firstScene();
  if (!notOlder(outputs.path(first), input)) return false;
  return outputs.lastName().empty() || notOlder(outputs.path(outputs.lastName()), input);
}
