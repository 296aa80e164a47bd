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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

bool isSeriesName(const OutputSeries& series, const std::string& name) {
  const std::string key = nameKey(name);
  const std::string prefix = nameKey(series.prefix);
  const std::string ending = nameKey("." + series.type);
  if (key.size() < prefix.size() + ending.size() + 1) return false;
  if (key.compare(0, prefix.size(), prefix) != 0) return false;
  if (key.compare(key.size() - ending.size(), ending.size(), ending) != 0) return false;
  const std::string digits = key.substr(prefix.size(), key.size() - prefix.size() - ending.size());
  const std::string::size_type width = series.width > 0 ? series.width : 1;
  return digits.size() >= width && std::all_of(digits.begin(), digits.end(), isDigit);
}

std::string seriesName(const OutputSeries& series, int number) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < series.width) {
    digits.insert(0, static_cast<std::size_t>(series.width) - digits.size(), '0');
  }
  return series.prefix + digits + "." + series.type;
}

CandidateOutputs recordCandidateOutputs(const std::vector<std::string>& paths,
                                        const OutputSeries* series,
                                        OutputDirectoryNames* directoryNames) {
  CandidateOutputs candidates;
  candidates.paths = paths;
  for (const std::string& path : paths) candidates.existedBefore.push_back(exists(path));
  if (series != nullptr) {
    candidates.hasSeries = true;
    candidates.series = *series;
    OutputDirectoryNames ownListing(series->directory);
    OutputDirectoryNames& names = directoryNames != nullptr ? *directoryNames : ownListing;
    candidates.seriesKnown = names.namesInSeries(*series, &candidates.seriesBefore);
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
  const OutputSeries& series = candidates.series;
  // The converter writes the series in order, so what it made ends before
  // the first number that is missing.
  for (int number = series.first; number < INT_MAX; ++number) {
    const std::string name = seriesName(series, number);
    const std::string path = series.directory + name;
    if (!exists(path)) break;
    if (std::binary_search(candidates.seriesBefore.begin(), candidates.seriesBefore.end(),
                           nameKey(name))) {
      continue;
    }
    if (isExistingFile(path) && removeOne(path, output, block)) ++removed;
  }
  return removed;
}
