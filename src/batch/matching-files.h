// SPDX-License-Identifier: Apache-2.0
// Looking at the inputs of a batch before it starts: counting them for the
// status line, and whether a path the run writes would be one of them.
#ifndef BROVANTA_BATCH_MATCHING_FILES_H_
#define BROVANTA_BATCH_MATCHING_FILES_H_

#include <string>

// How many inputs a batch over inputDirectory for pattern would list, as
// its walk lists them: the entries of each directory it enters that match
// pattern and are neither directories nor the record, each to be
// converted, skipped or passed over. With subdirectories that is every
// directory below that the walk enters: not outputRoot (the run's output
// directory), a temporary directory of the program's, a name the walk
// passes over, nor a directory reached again through a link. A listing
// pass: no input is opened. -1 when a stop request came meanwhile; a
// directory that cannot be listed adds nothing.
int countBatchInputs(const std::string& inputDirectory, const std::string& pattern,
                     bool subdirectories, const std::string& outputRoot);

// True when a batch over inputDirectory for pattern would take the file
// directory + name for an input, so that writing it before the batch
// lists its files would destroy an input or make a new one: a file the
// batch lists is that file (by identity: through a symbolic link, a hard
// link or another spelling), or directory is one the batch lists and name
// matches pattern, whether or not the file exists yet. With subdirectories
// every directory the batch would walk counts, reached through links too;
// outputRoot, the run's output directory, is not walked. Changes nothing.
bool batchWouldListAsInput(const std::string& inputDirectory, const std::string& pattern,
                           bool subdirectories, const std::string& outputRoot,
                           const std::string& directory, const std::string& name);

// The files of a directory that pattern would match but for ASCII letter
// case, where the host matches names with case respected (none where it
// folds case): how many, and the first one listed.
struct CaseOnlyMatches {
  int count = 0;
  std::string first;
};
CaseOnlyMatches findCaseOnlyMatches(const std::string& directory, const std::string& pattern);

#endif  // BROVANTA_BATCH_MATCHING_FILES_H_
