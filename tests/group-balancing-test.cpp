// SPDX-License-Identifier: Apache-2.0
// How the files of a pass are shared among groups: by their weights, for
// a number of places, never more than a group may hold.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "jobs/grouping.h"

namespace {

using Groups = std::vector<std::vector<std::size_t>>;

// Every file in exactly one group, each group in ascending order, none
// empty and none over the most a group holds.
void expectAPartition(const Groups& groups, std::size_t files, const std::string& name) {
  std::vector<int> seen(files, 0);
  for (const std::vector<std::size_t>& group : groups) {
    EXPECT_FALSE(group.empty()) << name;
    EXPECT_LE(group.size(), kMostGroupMembers) << name;
    for (std::size_t i = 0; i < group.size(); ++i) {
      ASSERT_LT(group[i], files) << name;
      ++seen[group[i]];
      if (i > 0) {
        EXPECT_LT(group[i - 1], group[i]) << name;
      }
    }
  }
  for (std::size_t file = 0; file < files; ++file) EXPECT_EQ(seen[file], 1) << name << " " << file;
}

TEST(GroupBalancing, WeightsAreSharedAmongPlaces) {
  struct Case {
    const char* name;
    std::vector<long long> weights;
    int places;
    Groups expected;
  };
  const Case cases[] = {
      {"no files", {}, 4, {}},
      {"one place takes every file", {3, 1, 2}, 1, {{0, 1, 2}}},
      {"no place counts as one", {3, 1}, 0, {{0, 1}}},
      {"more places than files: one file each", {3, 1}, 4, {{0}, {1}}},
      {"one heavy file keeps a group to itself", {1, 10, 1, 1}, 2, {{1}, {0, 2, 3}}},
      {"a heavy file last still goes first", {1, 1, 1, 9}, 2, {{3}, {0, 1, 2}}},
      {"equal files alternate", {1, 1, 1, 1}, 2, {{0, 2}, {1, 3}}},
      {"two heavy files part", {8, 1, 8, 1}, 2, {{0, 1}, {2, 3}}},
  };
  for (const Case& c : cases) {
    const Groups groups = balancedGroups(c.weights, c.places);
    EXPECT_EQ(groups, c.expected) << c.name;
    expectAPartition(groups, c.weights.size(), c.name);
  }
}

TEST(GroupBalancing, AGroupHoldsNoMoreThanItsMost) {
  for (std::size_t files : {kMostGroupMembers, kMostGroupMembers + 1, 2 * kMostGroupMembers + 2}) {
    const std::vector<long long> weights(files, 1);
    const std::string name = std::to_string(files) + " files";
    const Groups groups = balancedGroups(weights, 1);
    EXPECT_EQ(groups.size(), (files + kMostGroupMembers - 1) / kMostGroupMembers) << name;
    expectAPartition(groups, files, name);
    // Alike files part evenly.
    for (const std::vector<std::size_t>& group : groups) {
      EXPECT_LE(groups.front().size() - group.size(), 1u) << name;
    }
  }
  // One heavy file among many light ones: the light ones fill the other
  // groups up to their most, and what is left joins the heavy one.
  std::vector<long long> weights(2 * kMostGroupMembers, 1);
  weights[5] = 1000;
  const Groups groups = balancedGroups(weights, 2);
  expectAPartition(groups, weights.size(), "heavy among many");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), kMostGroupMembers);
  EXPECT_EQ(groups[1].size(), kMostGroupMembers);
}

}  // namespace
