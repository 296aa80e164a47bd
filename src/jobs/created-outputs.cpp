#include "jobs/created-outputs.h"

#include <algorithm>
#include <cstdio>

#include "core/existing-file.h"
#include "core/ordered-output.h"
#include "core/path-naming.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when name is one of the series' files: the prefix, at least width
// digits (a page past the padded count takes more), "." and the type.
bool inSeries(const OutputSeries& series, const std::string& name) {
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

// The names of the series' files in its directory, as nameKey gives them,
// sorted; none when nothing matches or the directory does not exist. False
// when the pattern is too long to be listed.
bool listSeries(const OutputSeries& series, std::vector<std::string>* names) {
  names->clear();
  const std::string pattern = series.directory + series.prefix + "*." + series.type;
  if (pattern.size() > kMaxPathLength) return false;
  FileEntry entry;
  DirSearchHolder listing(hostFindFirst(pattern, &entry));
  if (!listing) return true;
  do {
    if (inSeries(series, entry.name)) names->push_back(nameKey(entry.name));
  } while (hostFindNext(listing.get(), &entry));
  std::sort(names->begin(), names->end());
  return true;
}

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

CandidateOutputs recordCandidateOutputs(const std::vector<std::string>& paths,
                                        const OutputSeries* series) {
  CandidateOutputs candidates;
  candidates.paths = paths;
  for (const std::string& path : paths) candidates.existedBefore.push_back(exists(path));
  if (series != nullptr) {
    candidates.hasSeries = true;
    candidates.series = *series;
    candidates.seriesListed = listSeries(*series, &candidates.seriesBefore);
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
  if (!candidates.hasSeries || !candidates.seriesListed) return removed;
  const OutputSeries& series = candidates.series;
  std::vector<std::string> now;
  if (!listSeries(series, &now)) return removed;
  // The listing gives the host's spelling only through the key; on a host
  // that folds case, the key names the same file.
  for (const std::string& name : now) {
    if (std::binary_search(candidates.seriesBefore.begin(), candidates.seriesBefore.end(), name)) {
      continue;
    }
    const std::string path = series.directory + name;
    if (isExistingFile(path) && removeOne(path, output, block)) ++removed;
  }
  return removed;
}
