// SPDX-License-Identifier: Apache-2.0
#include "batch/output-name-claims.h"

#include <algorithm>

#include "core/path-naming.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How many digits text ends with.
std::size_t trailingDigits(const std::string& text) {
  std::size_t count = 0;
  while (count < text.size() && isDigit(text[text.size() - 1 - count])) ++count;
  return count;
}

}  // namespace

OutputNameClaims::OutputNameClaims(const std::string& numberedEnding)
    : ending_(nameKey(numberedEnding)) {}

OutputNameClaims::Pattern OutputNameClaims::wholeName(const std::string& name) const {
  const std::string key = nameKey(name);
  Pattern pattern;
  if (key.size() < ending_.size() ||
      key.compare(key.size() - ending_.size(), ending_.size(), ending_) != 0) {
    // Without the run's ending it can only be the same name. No file name
    // holds a zero byte, so this stem is no other pattern's.
    pattern.stem = key + '\0';
    return pattern;
  }
  const std::string body = key.substr(0, key.size() - ending_.size());
  const std::size_t digits = trailingDigits(body);
  pattern.stem = body.substr(0, body.size() - digits);
  pattern.lead = body.substr(body.size() - digits);
  pattern.count = static_cast<int>(digits);
  return pattern;
}

OutputNameClaims::Pattern OutputNameClaims::numbered(const std::string& prefix, int digits) const {
  const std::string key = nameKey(prefix);
  const std::size_t ownDigits = trailingDigits(key);
  Pattern pattern;
  pattern.stem = key.substr(0, key.size() - ownDigits);
  pattern.lead = key.substr(key.size() - ownDigits);
  pattern.open = digits <= 0;
  pattern.count = static_cast<int>(ownDigits) + (pattern.open ? 1 : digits);
  return pattern;
}

int OutputNameClaims::overlapping(const Pattern& pattern) const {
  // Claims of the same stem overlap this one when one lead begins the
  // other and a number of digits fits both.
  auto matches = [&pattern](const Counts& counts) {
    if (pattern.open) {
      if (counts.openFrom != INT_MAX) return counts.openClaimant;
      return counts.mostExact >= pattern.count ? counts.mostExactClaimant : -1;
    }
    if (counts.openFrom <= pattern.count) return counts.openClaimant;
    for (const auto& exact : counts.exact) {
      if (exact.first == pattern.count) return exact.second;
    }
    return -1;
  };
  // Leads that begin this lead, this lead included.
  for (std::size_t length = 0; length <= pattern.lead.size(); ++length) {
    const auto found = byLead_.find(pattern.stem + pattern.lead.substr(0, length));
    if (found == byLead_.end()) continue;
    const int claimant = matches(found->second);
    if (claimant >= 0) return claimant;
  }
  // Leads that this lead begins.
  const auto found = byLeadStart_.find(pattern.stem + pattern.lead);
  return found == byLeadStart_.end() ? -1 : matches(found->second);
}

void OutputNameClaims::add(const Pattern& pattern, int claimant) {
  auto note = [&pattern, claimant](Counts& counts) {
    if (pattern.open) {
      if (pattern.count < counts.openFrom) {
        counts.openFrom = pattern.count;
        counts.openClaimant = claimant;
      }
      return;
    }
    const bool known = std::any_of(counts.exact.begin(), counts.exact.end(),
                                   [&pattern](const std::pair<int, int>& exact) {
                                     return exact.first == pattern.count;
                                   });
    if (!known) counts.exact.emplace_back(pattern.count, claimant);
    if (pattern.count > counts.mostExact) {
      counts.mostExact = pattern.count;
      counts.mostExactClaimant = claimant;
    }
  };
  note(byLead_[pattern.stem + pattern.lead]);
  for (std::size_t length = 0; length < pattern.lead.size(); ++length) {
    note(byLeadStart_[pattern.stem + pattern.lead.substr(0, length)]);
  }
}

ClaimOverlap OutputNameClaims::claim(const WritableNames& names, int claimant) {
  std::vector<Pattern> patterns;
  for (const std::string& name : names.names) patterns.push_back(wholeName(name));
  if (names.numbered) patterns.push_back(numbered(names.numberedPrefix, names.digits));
  ClaimOverlap overlap;
  for (const Pattern& pattern : patterns) {
    const int earlier = overlapping(pattern);
    if (earlier >= 0) {
      overlap.overlaps = true;
      overlap.claimant = earlier;
      return overlap;
    }
  }
  for (const Pattern& pattern : patterns) add(pattern, claimant);
  return overlap;
}
