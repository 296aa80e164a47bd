// SPDX-License-Identifier: Apache-2.0
#include "batch/output-name-claims.h"

#include <algorithm>

// Finds whether an input's output names collide with names claimed earlier and, if none do,
// records them. claim tests its patterns with overlapping before add stores any. add files a
// pattern under its whole lead in byLead_ and under each shorter start of it in byLeadStart_, so
// overlapping needs only key lookups, not a scan of the claims. A result of -1 means no overlap,
// so claimants must be zero or more.
int OutputNameClaims::overlapping(const ClaimedNames& pattern) const {
  // Claims of the same stem overlap this one when one lead begins the
  // other and a number of digits fits both.
  auto matches = [&pattern](const Counts& counts) {
    if (pattern.open) {
      // Two open sets share every count from the larger minimum on, so no comparison is needed.
      if (counts.openFrom != INT_MAX) return counts.openClaimant;
      return counts.mostExact >= pattern.count ? counts.mostExactClaimant : -1;
    }
    if (counts.openFrom <= pattern.count) return counts.openClaimant;
    if (counts.firstExact.first == pattern.count) return counts.firstExact.second;
    for (const auto& exact : counts.moreExact) {
      if (exact.first == pattern.count) return exact.second;
    }
    return -1;
  };
  // Leads that begin this lead, this lead included; one key text grows
  // by a digit at a time.
  std::string key = pattern.stem;
  key.reserve(pattern.stem.size() + pattern.lead.size());
  for (std::size_t length = 0; length <= pattern.lead.size(); ++length) {
    if (length > 0) key += pattern.lead[length - 1];
    const auto found = byLead_.find(key);
    if (found == byLead_.end()) continue;
    const int claimant = matches(found->second);
    if (claimant >= 0) return claimant;
  }
  // Leads that this lead begins.
  const auto found = byLeadStart_.find(key);
  // key has grown to the stem and whole lead: asking with lead 1 reaches an earlier lead 12 here.
  return found == byLeadStart_.end() ? -1 : matches(found->second);
}

void OutputNameClaims::add(const ClaimedNames& pattern, int claimant) {
  auto note = [&pattern, claimant](Counts& counts) {
    if (pattern.open) {
      if (pattern.count < counts.openFrom) {
        counts.openFrom = pattern.count;
        counts.openClaimant = claimant;
      }
      return;
    }
    const bool known = counts.firstExact.first == pattern.count ||
                       std::any_of(counts.moreExact.begin(), counts.moreExact.end(),
                                   [&pattern](const std::pair<int, int>& exact) {
                                     return exact.first == pattern.count;
                                   });
    if (!known && counts.firstExact.first < 0) {
      counts.firstExact = {pattern.count, claimant};
    } else if (!known) {
      counts.moreExact.emplace_back(pattern.count, claimant);
    }
    // The largest count is enough to test an open set: with 2 and 5 claimed, one open from 4 meets
    // 5.
    if (pattern.count > counts.mostExact) {
      counts.mostExact = pattern.count;
      counts.mostExactClaimant = claimant;
    }
  };
  std::string key = pattern.stem;
  key.reserve(pattern.stem.size() + pattern.lead.size());
  // Stops before the whole lead, which belongs in byLead_: lead 12 is noted under the stem and the
  // stem plus 1.
  for (std::size_t length = 0; length < pattern.lead.size(); ++length) {
    if (length > 0) key += pattern.lead[length - 1];
    note(byLeadStart_[key]);
  }
  note(byLead_[pattern.stem + pattern.lead]);
}

ClaimOverlap OutputNameClaims::claim(const std::vector<ClaimedNames>& patterns, int claimant) {
  ClaimOverlap overlap;
  for (const ClaimedNames& pattern : patterns) {
    const int earlier = overlapping(pattern);
    if (earlier >= 0) {
      overlap.overlaps = true;
      overlap.claimant = earlier;
      return overlap;
    }
  }
  // Adding only now keeps a refused input from leaving claims behind, and its own patterns from
  // colliding with each other.
  for (const ClaimedNames& pattern : patterns) add(pattern, claimant);
  return overlap;
}
