// SPDX-License-Identifier: Apache-2.0
// The output model's names for each naming and page-count width, and the
// claims a set makes: a table of the conversions that meet in practice.
// The input named does not exist: a set is made from the count it is
// given and reads no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/output-set.h"

namespace {

struct Case {
  EngineKind engine;
  const char* inputType;
  const char* outputType;
  int pages;  // as countInputPages would give it
  OutputNaming naming;
  std::string first;       // firstName()
  std::string last;        // lastName()
  std::string firstScene;  // firstScene()
  std::string renamed;     // renamedArchive()
  std::string outputFile;  // ghostscriptOutputFile(), in directory "out/"
  std::size_t claims;      // claims(...).size()
  const char* why;
};

TEST(OutputSet, NamesAndClaimsOfEachNaming) {
  using E = EngineKind;
  using N = OutputNaming;
  // clang-format off
  const Case cases[] = {
      {E::Ghostscript, "ps", "png", 12, N::Pages, "b01.png", "b12.png", "", "", "out/b%02d.png", 18,
       "two digits: every page padded to them, a claim for each lead"},
      {E::Ghostscript, "pdf", "png", 9, N::Pages, "b1.png", "b9.png", "", "", "out/b%01d.png", 9,
       "one digit"},
      {E::Ghostscript, "PDF", "png", 100, N::Pages, "b001.png", "b100.png", "", "", "out/b%03d.png",
       27, "three digits; the type's case ignored"},
      {E::Ghostscript, "ps", "png", 0, N::Pages, "b1.png", "", "", "", "out/b%d.png", 9,
       "no count declared: unpadded, no last page"},
      {E::Ghostscript, "ps", "png", -1, N::Pages, "b1.png", "", "", "", "out/b%d.png", 9,
       "an input that cannot be opened: as no count"},
      {E::Ghostscript, "ps", "png", 1, N::Single, "b.png", "", "", "", "out/b.png", 1,
       "one page under the plain name"},
      {E::Ghostscript, "ps", "pdf", 12, N::Single, "b.pdf", "", "", "", "out/b.pdf", 1,
       "a document-wide type is one file"},
      {E::Ghostscript, "eps", "png", 12, N::Single, "b.png", "", "", "", "out/b.png", 1,
       "EPS is not numbered by pages"},
      {E::ImageMagick, "jpg", "png", 0, N::Scenes, "b.png", "", "b-0.png", "", "out/b.png", 1,
       "a one-image input never splits"},
      {E::ImageMagick, "gif", "png", 0, N::Scenes, "b.png", "", "b-0.png", "", "out/b.png", 11,
       "several images may split: scene 0 and the leads 1-9"},
      {E::ImageMagick, "gif", "tif", 0, N::Scenes, "b.tif", "", "b-0.tif", "", "out/b.tif", 1,
       "a type that keeps images together never splits"},
      {E::PacompGz, "ps", "gz", 0, N::Archive, "b.gz", "", "", "", "out/b.gz", 1,
       "the archiver"},
      {E::PacompGzEps, "eps", "gz", 0, N::Archive, "b.gz", "", "", "b.gz.eps", "out/b.gz", 2,
       "gz-EPS claims the .gz and the name it is renamed to"},
      {E::IrfanView, "bmp", "png", 0, N::Single, "b.png", "", "", "", "out/b.png", 1,
       "IrfanView"},
  };
  // clang-format on
  for (const Case& c : cases) {
    RunPlan plan;
    plan.engine.kind = c.engine;
    plan.settings.inputType = c.inputType;
    plan.settings.outputType = c.outputType;
    const FileConversion file = {"missing-directory/", "a", "out/", "b", std::nullopt};
    const OutputSet set(plan, file, c.pages);
    EXPECT_EQ(set.naming(), c.naming) << c.why;
    EXPECT_EQ(set.plainName(), std::string("b.") + c.outputType) << c.why;
    EXPECT_EQ(set.firstName(), c.first) << c.why;
    EXPECT_EQ(set.lastName(), c.last) << c.why;
    EXPECT_EQ(set.firstScene(), c.firstScene) << c.why;
    EXPECT_EQ(set.renamedArchive(), c.renamed) << c.why;
    EXPECT_EQ(set.ghostscriptOutputFile(), c.outputFile) << c.why;
    EXPECT_EQ(set.claims(std::string(".") + c.outputType).size(), c.claims) << c.why;
    if (c.naming == OutputNaming::Pages) {
      // Every page the set writes is one it owns; the plain name is not a
      // page.
      EXPECT_TRUE(set.ownsNumberedName(c.first)) << c.why;
      EXPECT_TRUE(c.last.empty() || set.ownsNumberedName(c.last)) << c.why;
      EXPECT_FALSE(set.isNumberedName(set.plainName())) << c.why;
    }
  }
}

// A page past the declared count has more digits than the padding, and
// may be another input's whole name: the set does not claim it.
TEST(OutputSet, PagesPastAPaddedCountAreNotOwned) {
  RunPlan plan;
  plan.engine.kind = EngineKind::Ghostscript;
  plan.settings.inputType = "ps";
  plan.settings.outputType = "png";
  const FileConversion file = {"", "a", "", "b", std::nullopt};
  const OutputSet set(plan, file, 12);
  EXPECT_TRUE(set.isNumberedName("b123.png"));
  EXPECT_FALSE(set.ownsNumberedName("b123.png"));
  EXPECT_FALSE(set.ownsNumberedName("b1.png"));
  EXPECT_FALSE(set.ownsNumberedName("b00.png"));
  EXPECT_EQ(set.numberOf("b07.png"), 7);
}

}  // namespace
