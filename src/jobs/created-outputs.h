// SPDX-License-Identifier: Apache-2.0
// The files a conversion may write, and which of them were there before
// its converter started, so that a conversion that fails takes away the
// files it made itself and never one that existed before.
#ifndef BROVANTA_JOBS_CREATED_OUTPUTS_H_
#define BROVANTA_JOBS_CREATED_OUTPUTS_H_

#include <string>
#include <vector>

#include "core/ordered-output.h"

class OutputDirectoryNames;

// Numbered outputs directory + prefix + number + "." + type, the number
// padded with zeros to width (no padding for width 0), as Ghostscript
// names the pages of one input (from 1) and ImageMagick the scenes (prefix
// "base-", from 0). The converters write them in order of their numbers.
struct OutputSeries {
  std::string directory;  // directory text: empty or ending with kDirSeparator
  std::string prefix;
  std::string type;
  int width = 0;
  int first = 1;  // the number of the first file written
};

// True when name is one of the series' files: the prefix, at least width
// digits (a page past the padded count takes more), "." and the type,
// compared as nameKey compares.
bool isSeriesName(const OutputSeries& series, const std::string& name);

// The name of the series' file numbered number, without the directory.
std::string seriesName(const OutputSeries& series, int number);

struct CandidateOutputs {
  std::vector<std::string> paths;  // single files
  std::vector<bool> existedBefore;  // one per path
  bool hasSeries = false;
  OutputSeries series;
  // The names of the series' files that existed, in the host's form of
  // comparison; complete only when seriesKnown is set.
  std::vector<std::string> seriesBefore;
  bool seriesKnown = false;
};

// Notes which of paths, and which files of *series (may be nullptr), exist
// now: an entry of any kind counts. The series is looked up in
// directoryNames, the names of its directory that a batch keeps, or, when
// that is nullptr, in one listing of the directory made here. When the
// directory cannot be read, none of the series is ever removed.
CandidateOutputs recordCandidateOutputs(const std::vector<std::string>& paths,
                                        const OutputSeries* series,
                                        OutputDirectoryNames* directoryNames);

// Removes each candidate that is now a file (not a directory) and did not
// exist when recorded. The series' files are looked for by name, from its
// first number up to the first that is missing, so the directory is not
// listed again. A file that cannot be removed is reported on one line of
// output, into block (nullptr: the running text); the others are removed
// silently. Returns how many were removed.
int removeCreatedOutputs(const CandidateOutputs& candidates, OrderedOutput& output,
                         OutputBlock* block);

#endif  // BROVANTA_JOBS_CREATED_OUTPUTS_H_
