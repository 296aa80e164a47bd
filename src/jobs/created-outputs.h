// SPDX-License-Identifier: Apache-2.0
// The files a conversion may write, and which of them were there before
// its converter started, so that a conversion that fails takes away the
// files it made itself and never one that existed before.
#ifndef BROVANTA_JOBS_CREATED_OUTPUTS_H_
#define BROVANTA_JOBS_CREATED_OUTPUTS_H_

#include <string>
#include <vector>

#include "core/ordered-output.h"
#include "jobs/output-set.h"

class OutputDirectoryNames;

struct CandidateOutputs {
  std::vector<std::string> paths;   // single files
  std::vector<bool> existedBefore;  // one per path
  // The numbered names of outputs, when it has any.
  bool hasSeries = false;
  OutputSet outputs;
  // The names of the series' files that existed, in the host's form of
  // comparison; complete only when seriesKnown is set.
  std::vector<std::string> seriesBefore;
  bool seriesKnown = false;

  // True when a file of outputs existed (and still is one): a conversion
  // then replaces it.
  bool anyExisted() const;
  // True when pages past a declared count, named as another input's
  // output (a10.png beside pages a1 to a3), existed: a converter that
  // finds more pages than the input declares would write over them.
  bool othersInReach() const;
};

// Notes which of the files outputs may write exist now: an entry of any
// kind counts. They are looked up in directoryNames, the names of the
// directory that a batch keeps, or, when that is nullptr, searched for
// (numbered names in one listing of the directory made here). When the directory cannot be read,
// none of the numbered files is ever removed.
CandidateOutputs recordCandidateOutputs(const OutputSet& outputs,
                                        OutputDirectoryNames* directoryNames);

// Removes each candidate that is now a file (not a directory) and did not
// exist when recorded. The numbered files are looked for by name, from the
// first number up to the first that is missing, so the directory is not
// listed again. A file that cannot be removed is reported on one line of
// output, into block (nullptr: the running text); the others are removed
// silently. Returns how many were removed.
int removeCreatedOutputs(const CandidateOutputs& candidates, OrderedOutput& output,
                         OutputBlock* block);

#endif  // BROVANTA_JOBS_CREATED_OUTPUTS_H_
