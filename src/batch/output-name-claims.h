// SPDX-License-Identifier: Apache-2.0
// The output names that the inputs of one directory pass can write, so
// that an input whose names overlap those of an input before it is found
// at once, among any number of inputs.
//
// An input claims whole names and at most one numbered set: a prefix,
// digits (an exact number of them, or any number of at least one) and an
// ending shared by the whole run ("." and the output type). Page 1 of
// "Kapitel" (Kapitel1.png, one digit) and the whole name Kapitel1.png of
// "Kapitel1" overlap; so do ImageMagick's scenes a-0.png, a-1.png ... of
// "a" and the whole name a-1.png.
//
// Each claim is kept under a few keys: the name without its ending and
// its digits at the end, and each shorter run of those digits. A test
// looks up those keys of the names it asks about, so its cost follows the
// length of the names, not the number of claims.
#ifndef BROVANTA_BATCH_OUTPUT_NAME_CLAIMS_H_
#define BROVANTA_BATCH_OUTPUT_NAME_CLAIMS_H_

#include <climits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jobs/output-set.h"

// Whether names overlap those claimed before, and by which claimant.
struct ClaimOverlap {
  bool overlaps = false;
  int claimant = -1;  // as given to claim
};

class OutputNameClaims {
 public:
  // The first claim that names overlaps, if any; otherwise names are
  // claimed for claimant. Names are compared as nameKey compares them.
  ClaimOverlap claim(const std::vector<ClaimedNames>& names, int claimant);

 private:
  // The digit counts claimed under one key: exact counts, and counts from
  // a least one on. Each keeps the first claimant that reached it.
  struct Counts {
    int openFrom = INT_MAX;
    int openClaimant = -1;
    // (count, claimant): the first inline, as most names have one; the
    // others after it.
    std::pair<int, int> firstExact{-1, -1};
    std::vector<std::pair<int, int>> moreExact;
    int mostExact = -1;
    int mostExactClaimant = -1;
  };
  int overlapping(const ClaimedNames& pattern) const;
  void add(const ClaimedNames& pattern, int claimant);

  // Under stem + lead: the patterns with exactly that lead.
  std::unordered_map<std::string, Counts> byLead_;
  // Under stem + a shorter run of a lead: the patterns whose lead extends it.
  std::unordered_map<std::string, Counts> byLeadStart_;
};

#endif  // BROVANTA_BATCH_OUTPUT_NAME_CLAIMS_H_
