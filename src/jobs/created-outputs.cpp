// SPDX-License-Identifier: Apache-2.0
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
  output.printTo(block, "Warning: Cannot remove %s, left by the failed conversion!\n",
                 path.c_str());
  return false;
}

}  // namespace

CandidateOutputs recordCandidateOutputs(const OutputSet& outputs,
                                        OutputDirectoryNames* directoryNames) {
  CandidateOutputs candidates;
  // What the converter itself writes: the gz-EPS rename comes after the
  // check, so its name is no candidate. Pages never take the plain name,
  // which may be another input's page (n99.png, page 9 of n9).
  switch (outputs.naming()) {
    case OutputNaming::Archive:
      candidates.paths = {outputs.path(outputs.firstName())};
      break;
    case OutputNaming::Pages:
      break;
    case OutputNaming::Single:
    case OutputNaming::Scenes:
      candidates.paths = {outputs.path(outputs.plainName())};
      break;
  }
  // A pass's listing answers for the input's own names (no other input of
  // the pass writes them): one listing a directory, not a search a file.
  // A name it holds is looked for again, as an earlier conversion of the
  // pass may have removed it since: a file the converter then made there
  // is its own, to be taken away when it fails.
  for (const std::string& path : candidates.paths) {
    candidates.existedBefore.push_back(
        directoryNames != nullptr
            ? directoryNames->contains(path.substr(outputs.directory().size())) && exists(path)
            : exists(path));
  }
  candidates.outputs = outputs;
  if (outputs.numbered()) {
    candidates.hasSeries = true;
    // Listing only: what it would take away goes with the conversion's own.
    OutputDirectoryNames ownListing(outputs.directory(), OutputDirectoryNames::Leftovers::Keep);
    OutputDirectoryNames& names = directoryNames != nullptr ? *directoryNames : ownListing;
    candidates.seriesKnown = names.numberedNamesOf(outputs, &candidates.seriesBefore);
  }
  return candidates;
}

bool CandidateOutputs::anyExisted() const {
  // A directory of an output's name is nothing to replace.
  for (std::vector<std::string>::size_type i = 0; i < paths.size(); ++i) {
    if (existedBefore[i] && isExistingFile(paths[i])) return true;
  }
  return std::any_of(seriesBefore.begin(), seriesBefore.end(),
                     [this](const std::string& name) { return outputs.ownsNumberedName(name); });
}

bool CandidateOutputs::othersInReach() const {
  return outputs.naming() == OutputNaming::Pages && outputs.declaredPages() > 1 &&
         std::any_of(seriesBefore.begin(), seriesBefore.end(),
                     [this](const std::string& name) { return !outputs.ownsNumberedName(name); });
}

int removeCreatedOutputs(const CandidateOutputs& candidates, OrderedOutput& output,
                         OutputBlock* block) {
  int removed = 0;
  for (std::vector<std::string>::size_type i = 0; i < candidates.paths.size(); ++i) {
    const std::string& path = candidates.paths[i];
    if (!candidates.existedBefore[i] && isExistingFile(path) && removeOne(path, output, block))
      ++removed;
  }
  if (!candidates.hasSeries || !candidates.seriesKnown) return removed;
  const OutputSet& outputs = candidates.outputs;
  // The converter writes the series in order, so what it made ends before
  // the first number that is missing.
  for (int number = outputs.firstNumber(); number < INT_MAX; ++number) {
    const std::string name = outputs.numberedName(number);
    const std::string path = outputs.path(name);
    // A number past a declared count's width may be another input's name.
    if (!outputs.ownsNumberedName(name) || !exists(path)) break;
    if (std::binary_search(candidates.seriesBefore.begin(), candidates.seriesBefore.end(),
                           nameKey(name))) {
      continue;
    }
    if (isExistingFile(path) && removeOne(path, output, block)) ++removed;
  }
  return removed;
}
