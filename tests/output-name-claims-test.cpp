// SPDX-License-Identifier: Apache-2.0
// The overlap test of output names within one directory pass: a table of
// the shapes that meet in practice, and random claims checked against a
// slow test of every candidate name.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batch/output-name-claims.h"
#include "core/path-naming.h"
#include "host/platform.h"
#include "jobs/output-set.h"

namespace {

// What one input can write: whole names, and numbered names prefix +
// digits + ending (digits 0: any number of them).
struct WritableNames {
  std::vector<std::string> names;
  // While this is false, the prefix, ending and digits below count for nothing.
  bool numbered = false;
  std::string numberedPrefix;
  std::string numberedEnding;
  int digits = 0;
};

// The claims of names, as an output set makes them, with ending the run's
// numbered ending.
std::vector<ClaimedNames> claimsOf(const WritableNames& names, const std::string& ending) {
  std::vector<ClaimedNames> claims;
  for (const std::string& name : names.names) {
    // A whole name is claimed together with the run's ending, since only a name with that ending
    // can also be a numbered one: x1.gz is no page of x when the run writes .png.
    claims.push_back(claimOfWholeName(name, nameKey(ending)));
  }
  // numberedEnding is not passed on. The run's ending stands for it in the claims, and only the
  // slow test reads the field, so the two must agree wherever both are used.
  if (names.numbered) claims.push_back(claimOfNumbered(names.numberedPrefix, names.digits));
  return claims;
}

WritableNames whole(std::vector<std::string> names) {
  WritableNames writable;
  writable.names = std::move(names);
  writable.numberedEnding = ".png";
  return writable;
}

// Numbered names prefix + digits + ".png" (digits 0: any number of them).
WritableNames pages(const std::string& prefix, int digits) {
  WritableNames writable;
  writable.numbered = true;
  writable.numberedPrefix = prefix;
  writable.numberedEnding = ".png";
  writable.digits = digits;
  return writable;
}

// ImageMagick's names for base: base.png and the scenes base-0.png ...
WritableNames scenes(const std::string& base) {
  // The hyphen belongs to the prefix, so a-0.png and a-12.png are scenes of a, while a1.png is
  // none.
  WritableNames writable = pages(base + "-", 0);
  writable.names = {base + ".png"};
  return writable;
}

TEST(OutputNameClaims, NamesOfDifferentShapesOverlapWhereOneNameCanBeBoth) {
  const struct Case {
    const char* what;
    // The position in this list is the claimant's number. For example, pages("ch", 2) and
    // pages("ch1", 1) meet in ch10.png, whereas pages("Kapitel", 1) and pages("Kapitel1", 1)
    // cannot meet, one having one digit after Kapitel and the other two.
    std::vector<WritableNames> claims;  // claimed in turn
    int overlapsWith;                   // the claimant the last one overlaps, -1 for none
  } cases[] = {
      {"page 1 of seven pages is another input's name",
       {pages("Kapitel", 1), whole({"Kapitel1.png"})},
       0},
      {"the same the other way round", {whole({"Kapitel1.png"}), pages("Kapitel", 1)}, 0},
      {"the plain name is no page", {pages("Kapitel", 1), whole({"Kapitel.png"})}, -1},
      {"two digits are not one", {pages("Kapitel", 1), whole({"Kapitel12.png"})}, -1},
      {"pages of an unknown count take any number of digits",
       {pages("Kapitel", 0), whole({"Kapitel12.png"})},
       0},
      {"padded pages", {pages("book", 2), whole({"book1.png"})}, -1},
      {"padded pages, padded name", {pages("book", 2), whole({"book07.png"})}, 0},
      {"page series of two inputs, different lengths",
       {pages("Kapitel", 1), pages("Kapitel1", 1)},
       -1},
      {"page series of two inputs, lengths that meet", {pages("ch", 2), pages("ch1", 1)}, 0},
      {"an unknown count reaches every longer series",
       {pages("Kapitel", 0), pages("Kapitel1", 2)},
       0},
      {"a series that begins another's digits", {pages("ch12", 1), pages("ch1", 2)}, 0},
      {"a series whose digits differ", {pages("ch12", 1), pages("ch13", 1)}, -1},
      {"digits inside the stem are no page number", {pages("v2x", 0), whole({"v3x1.png"})}, -1},
      {"a name of digits only", {pages("1", 1), whole({"12.png"})}, 0},
      {"scenes of a.gif, then a-1.gif", {scenes("a"), scenes("a-1")}, 0},
      {"a-1.gif, then the scenes of a.gif", {scenes("a-1"), scenes("a")}, 0},
      {"scenes of names that only begin alike", {scenes("a"), scenes("ab")}, -1},
      {"scenes of a and the page series of a", {scenes("a"), pages("a", 0)}, -1},
      {"the same whole name", {whole({"x.gz", "x.gz.eps"}), whole({"x.gz.eps"})}, 0},
      {"a whole name without the run's ending is no page", {pages("x", 0), whole({"x1.gz"})}, -1},
      {"the claimant named is the one overlapped",
       {whole({"a.png"}), whole({"b.png"}), pages("b", 0), whole({"b7.png"})},
       2},
      {"an input that overlapped claims nothing",
       {whole({"c1.png"}), pages("c", 1), whole({"c2.png"})},
       -1},
  };
  for (const Case& c : cases) {
    OutputNameClaims claims;
    ClaimOverlap overlap;
    // Each claim replaces the result of the one before, so only the last is checked. The final
    // case needs this: pages("c", 1) overlaps c1.png and so claims nothing, which leaves c2.png
    // free for the third input.
    for (std::size_t i = 0; i < c.claims.size(); ++i) {
      overlap = claims.claim(claimsOf(c.claims[i], ".png"), static_cast<int>(i));
    }
    EXPECT_EQ(overlap.overlaps, c.overlapsWith >= 0) << c.what;
    EXPECT_EQ(overlap.claimant, c.overlapsWith) << c.what;
  }
}

TEST(OutputNameClaims, NamesAreComparedAsTheHostComparesThem) {
  OutputNameClaims claims;
  EXPECT_FALSE(claims.claim(claimsOf(pages("Book", 1), ".PNG"), 0).overlaps);
  // Prefix and ending both differ in case from the claim before. Where kFoldCase is false these
  // are two different files, and the test then expects no overlap.
  EXPECT_EQ(claims.claim(claimsOf(whole({"book1.png"}), ".PNG"), 1).overlaps, kFoldCase);
}

// ---- Against every candidate name ------------------------------------------

bool allDigits(const std::string& text) {
  // True for an empty text as well; writes() rules that case out by its length check.
  return text.find_first_not_of("0123456789") == std::string::npos;
}

// Compares case-sensitively. The random names have only lower-case letters, so the answer fits
// hosts that fold case too.
bool writes(const WritableNames& names, const std::string& name) {
  for (const std::string& whole : names.names) {
    if (whole == name) return true;
  }
  if (!names.numbered) return false;
  const std::string& prefix = names.numberedPrefix;
  const std::string& ending = names.numberedEnding;
  // The extra 1 demands at least one digit, so a.png is no page of prefix a. It also keeps prefix
  // and ending from sharing characters, without which the length taken for the digits could wrap
  // below zero.
  if (name.size() < prefix.size() + ending.size() + 1 || name.compare(0, prefix.size(), prefix) ||
      name.compare(name.size() - ending.size(), ending.size(), ending)) {
    return false;
  }
  const std::string digits =
      name.substr(prefix.size(), name.size() - prefix.size() - ending.size());
  return allDigits(digits) &&
         (names.digits == 0 || digits.size() == static_cast<std::size_t>(names.digits));
}

// A name that both can write, if there is one, stands among these: each
// whole name, and each numbered prefix followed by zeros. Where the leading
// digits of one reach past the other's prefix, the longer one leads.
bool overlapSlowly(const WritableNames& a, const WritableNames& b) {
  std::vector<std::string> candidates = a.names;
  candidates.insert(candidates.end(), b.names.begin(), b.names.end());
  for (const WritableNames* side : {&a, &b}) {
    if (!side->numbered) continue;
    // Twelve is more than enough, as the random series have at most three digits or any number.
    // For example, ch12 with one digit and ch1 with two meet in ch120.png, found here as ch12
    // followed by one zero.
    for (std::size_t zeros = 0; zeros <= 12; ++zeros) {
      candidates.push_back(side->numberedPrefix + std::string(zeros, '0') + side->numberedEnding);
    }
  }
  for (const std::string& name : candidates) {
    if (writes(a, name) && writes(b, name)) return true;
  }
  return false;
}

TEST(OutputNameClaims, RandomClaimsAgreeWithATestOfEveryCandidateName) {
  // The fixed seed repeats the same rounds with the same standard library, so the round and input
  // numbers in a failure message can be found again.
  std::mt19937 random(20250615);
  // Few and short pieces make prefixes and names meet often. The digits let one prefix run on into
  // another's number, and 0.png puts the ending into the middle of a name.
  const std::vector<std::string> pieces = {"a", "b", "-", "0", "1", "2", "10", "0.png"};
  auto text = [&](std::size_t most) {
    std::string result;
    // Both bounds are included, so the text can be empty, which also tries an empty prefix and the
    // bare name .png.
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, most)(random);
    for (std::size_t i = 0; i < length; ++i) {
      result += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    return result;
  };
  for (int round = 0; round < 2000; ++round) {
    OutputNameClaims claims;
    std::vector<WritableNames> claimed;
    for (int input = 0; input < 6; ++input) {
      WritableNames names;
      names.numberedEnding = ".png";
      const std::size_t wholeNames = std::uniform_int_distribution<std::size_t>(0, 2)(random);
      for (std::size_t i = 0; i < wholeNames; ++i) {
        names.names.push_back(text(3) + (random() % 4 != 0 ? ".png" : ".gz"));
      }
      // Without a whole name the numbered ones are forced, so that each input claims something.
      if (wholeNames == 0 || random() % 2 == 0) {
        names.numbered = true;
        names.numberedPrefix = text(3);
        names.digits = std::uniform_int_distribution<int>(0, 3)(random);
      }
      bool expected = false;
      // Only inputs whose claims were accepted are compared, since one that overlapped holds no
      // names.
      for (const WritableNames& earlier : claimed)
        expected = expected || overlapSlowly(earlier, names);
      // The number passed is the place this input will take in claimed if it is accepted. After an
      // overlap the next input gets the same number again.
      const ClaimOverlap overlap =
          claims.claim(claimsOf(names, ".png"), static_cast<int>(claimed.size()));
      ASSERT_EQ(overlap.overlaps, expected) << "round " << round << ", input " << input;
      if (overlap.overlaps) {
        // Several earlier inputs may overlap this one. The claimant named has to be one of them,
        // but not a particular one.
        ASSERT_TRUE(overlapSlowly(claimed[static_cast<std::size_t>(overlap.claimant)], names))
            << "round " << round << ", input " << input;
      } else {
        claimed.push_back(names);
      }
    }
  }
}

}  // namespace
