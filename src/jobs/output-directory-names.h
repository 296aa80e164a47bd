// SPDX-License-Identifier: Apache-2.0
// The names in one output directory, listed once when first asked for and
// then answered from memory, so that neither the skip test nor a
// conversion lists the directory for every file.
//
// A batch makes one for each directory pass and hands it to the
// conversions of the pass. The inputs of a pass never share an output name
// (a later one that would is not converted), but a conversion removes its
// input's earlier outputs, which may carry a later input's names: a name
// the listing holds may be gone since, and what it holds is confirmed on
// the directory before anything is decided on it. The verdict on an input
// looks at the directory itself.
#ifndef BROVANTA_JOBS_OUTPUT_DIRECTORY_NAMES_H_
#define BROVANTA_JOBS_OUTPUT_DIRECTORY_NAMES_H_

#include <string>
#include <utility>
#include <vector>

#include "jobs/output-set.h"

class OutputDirectoryNames {
 public:
  // directory: empty or ending with kDirSeparator.
  // What a listing does with a temporary directory that a conversion of
  // a run that no longer runs left behind.
  enum class Leftovers { Remove, Keep /* -n: nothing is removed */ };

  explicit OutputDirectoryNames(std::string directory, Leftovers leftovers = Leftovers::Remove)
      : directory_(std::move(directory)), leftovers_(leftovers) {}

  // Lists the directory now, unless that has been done. A temporary
  // directory that a conversion of a run that no longer runs left there
  // is taken away with what it holds, unless Keep was asked for.
  void list();
  bool listed() const { return listed_; }

  // True when the listing holds name (compared as nameKey compares). Lists
  // first when that has not been done.
  bool contains(const std::string& name);

  // The numbered names of outputs in the listing, as nameKey gives them,
  // sorted. Lists first when that has not been done. False when the
  // directory could not be read: what existed is then unknown.
  bool numberedNamesOf(const OutputSet& outputs, std::vector<std::string>* names);

 private:
  std::string directory_;
  Leftovers leftovers_ = Leftovers::Remove;
  bool listed_ = false;
  bool readable_ = false;
  std::vector<std::string> names_;  // nameKey of each entry, sorted
};

#endif  // BROVANTA_JOBS_OUTPUT_DIRECTORY_NAMES_H_
