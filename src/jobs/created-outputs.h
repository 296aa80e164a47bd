// The files a conversion may write, and which of them were there before
// its converter started, so that a conversion that fails takes away the
// files it made itself and never one that existed before.
#ifndef BROVANTA_JOBS_CREATED_OUTPUTS_H_
#define BROVANTA_JOBS_CREATED_OUTPUTS_H_

#include <string>
#include <vector>

#include "core/ordered-output.h"

// Numbered outputs directory + prefix + number + "." + type, the number
// padded with zeros to width (no padding for width 0), as Ghostscript
// names the pages of one input and ImageMagick the scenes (prefix "base-").
struct OutputSeries {
  std::string directory;  // directory text: empty or ending with kDirSeparator
  std::string prefix;
  std::string type;
  int width = 0;
};

struct CandidateOutputs {
  std::vector<std::string> paths;  // single files
  std::vector<bool> existedBefore;  // one per path
  bool hasSeries = false;
  OutputSeries series;
  // The names of the series' files that existed, in the host's form of
  // comparison; complete only when seriesListed is set.
  std::vector<std::string> seriesBefore;
  bool seriesListed = false;
};

// Notes which of paths, and which files of *series (may be nullptr), exist
// now: an entry of any kind counts. The series is looked for in one listing
// of its directory; when that listing cannot be made, none of it is ever
// removed.
CandidateOutputs recordCandidateOutputs(const std::vector<std::string>& paths,
                                        const OutputSeries* series);

// Removes each candidate that is now a file (not a directory) and did not
// exist when recorded. A file that cannot be removed is reported on one
// line of output, into block (nullptr: the running text); the others are
// removed silently. Returns how many were removed.
int removeCreatedOutputs(const CandidateOutputs& candidates, OrderedOutput& output,
                         OutputBlock* block);

#endif  // BROVANTA_JOBS_CREATED_OUTPUTS_H_
