#include "jobs/created-outputs.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "core/existing-file.h"
#include "core/ordered-output.h"
#include "core/path-naming.h"
#include "host/directories.h"
#include "host/files.h"
#include "jobs/output-directory-names.h"

namespace {

bool exists(const std::string& path) {
  FileEntry entry;
  return hostFindExact(path, &entry);
}

bool removeOne(const std::string& path, OrderedOutput& output, OutputBlock* block) {
  if (hostRemoveFile(path)) return true;
  output.printTo(block, "Warning: Cannot remove %s, left by the failed conversion!\n", path.c_str());
  return false;
}

}  // namespace

CandidateOutputs recordCandidateOutputs(const OutputSet& outputs,
                                        OutputDirectoryNames* directoryNames) {
  CandidateOutputs candidates;
  // What the converter itself writes: the gz-EPS rename comes after the
  // check, so its name is no candidate.
  candidates.paths = {outputs.path(outputs.naming() == OutputNaming::Archive
                                       ? outputs.firstName()
                                       : outputs.plainName())};
  for (const std::string& path : candidates.paths) candidates.existedBefore.push_back(exists(path));
  candidates.outputs = outputs;
  if (outputs.numbered()) {
    candidates.hasSeries = true;
    OutputDirectoryNames ownListing(outputs.directory());
    OutputDirectoryNames& names = directoryNames != nullptr ? *directoryNames : ownListing;
    candidates.seriesKnown = names.numberedNamesOf(outputs, &candidates.seriesBefore);
  }
  return candidates;
}

int removeCreatedOutputs(const CandidateOutputs& candidates, OrderedOutput& output,
                         OutputBlock* block) {
  int removed = 0;
  for (std::vector<std::string>::size_type i = 0; i < candidates.paths.size(); ++i) {
    const std::string& path = candidates.paths[i];
    if (!candidates.existedBefore[i] && isExistingFile(path) && removeOne(path, output, block)) ++removed;
  }
  if (!candidates.hasSeries || !candidates.seriesKnown) return removed;
  const OutputSet& outputs = candidates.outputs;
  // The converter writes the series in order, so what it made ends before
  // the first number that is missing.
  for (int number = outputs.firstNumber(); number < INT_MAX; ++number) {
    const std::string name = outputs.numberedName(number);
    const std::string path = outputs.path(name);
    if (!exists(path)) break;
    if (std::binary_search(candidates.seriesBefore.begin(), candidates.seriesBefore.end(),
                           nameKey(name))) {
      continue;
    }
    if (isExistingFile(path) && removeOne(path, output, block)) ++removed;
  }
  return removed;
}
