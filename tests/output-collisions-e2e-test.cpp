// SPDX-License-Identifier: Apache-2.0
// Inputs of one directory whose output names overlap: the later one in
// listing order is neither converted nor skipped but reported, with the
// same lines at any -jobs, and the earlier one converts as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "host/platform.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace {

// The echo spells the converter as the platform does, so the expected texts take that name, while
// the sandbox is given converterName's form of it.
const std::string GS = kGhostscriptFileName;

// The reported input comes first and the one that keeps its names second. Paths go in as given:
// the first two tests pass the whole expected text through nativePath afterwards, the last one
// passes paths that are native already.
std::string overlapLine(const std::string& later, const std::string& earlier) {
  return "Error: File " + later + " is not converted: its output names overlap those of " +
         earlier + "!\n";
}

const std::string kOneFailed =
    "All .ps files in current directory have been processed, but 1 conversion(s) failed!\n";

// Kapitel.ps declares seven pages, written as Kapitel1.png ... Kapitel7.png;
// Kapitel1.ps, one page, would write Kapitel1.png. '.' sorts before '1'.
struct Chapters {
  Sandbox sandbox;
  Chapters() {
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    // The declared count decides the width of the page number: seven pages give %01d, so page 1 is
    // Kapitel1.png. Ten pages or more would give two digits, and the collision with Kapitel1.ps
    // would be gone.
    writeFile(sandbox.at("in/Kapitel.ps"), "%!PS-Adobe-3.0\n%%Pages: 7\n");
    writeFile(sandbox.at("in/Kapitel1.ps"), kOnePage);
    // Sorts after the reported input, so its conversion shows that the pass goes on after an
    // overlap.
    writeFile(sandbox.at("in/Zusatz.ps"), kOnePage);
  }
  // Each call works in the same sandbox, so the outputs and the recorded calls of earlier runs are
  // still there for the next one.
  RunResult run(const std::string& jobs, const std::string& mode) {
    return sandbox.run({"-jobs=" + jobs, mode, "-gs", nativePath("in/*.ps"),
                        nativePath("out/*.png")});
  }
  // Ghostscript gets its input as the last argument, which is why back() yields it. The list
  // covers the calls of all runs in this sandbox so far.
  std::vector<std::string> convertedInputs() const {
    std::vector<std::string> inputs;
    for (const FakeCall& call : sandbox.calls()) inputs.push_back(call.args.back());
    return inputs;
  }
};

TEST(OutputCollisions, APageOfOneInputIsNeverAnotherInputsOutput) {
  const std::string kapitel = ">>>\"" + GS +
                              " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m "
                              "\"-sOutputFile=out/Kapitel%01d.png\" \"in/Kapitel.ps\"\"...\n"
                              "<<<in/Kapitel.ps => out/Kapitel.png has been finished.\n";
  const std::string zusatz = ">>>\"" + GS +
                             " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m "
                             "\"-sOutputFile=out/Zusatz.png\" \"in/Zusatz.ps\"\"...\n"
                             "<<<in/Zusatz.ps => out/Zusatz.png has been finished.\n";
  // The overlap line stands where the input has its place in the listing, between the two
  // conversions, and not at the end or ahead of the others.
  const std::string firstRun =
      kTopStart + kapitel + overlapLine("in/Kapitel1.ps", "in/Kapitel.ps") + zusatz + kOneFailed;
  // By now Kapitel1.png exists, but as page 1 of Kapitel.ps. Kapitel1.ps must therefore still be
  // reported as overlapping and not be taken for an input that is already done.
  const std::string rerun = kTopStart + "File in/Kapitel.ps exists and is skipped...\n" +
                            overlapLine("in/Kapitel1.ps", "in/Kapitel.ps") +
                            "File in/Zusatz.ps exists and is skipped...\n" + kOneFailed;
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-jobs=") + jobs);
    // A new sandbox for each job count, because outputs left from the first count would make the
    // first run below skip its inputs.
    Chapters chapters;
    // The order of the three runs matters: this one finds no outputs and converts, the next finds
    // them and skips, and the last replaces them.
    EXPECT_EQ(chapters.run(jobs, "-skip").output, nativePath(firstRun));
    EXPECT_EQ(chapters.run(jobs, "-skip").output, nativePath(rerun));
    // Replacing its outputs, a conversion writes into a temporary
    // directory of its own first.
    EXPECT_EQ(withoutTemporaryDirectories(chapters.run(jobs, "-overwrite").output),
              nativePath(firstRun));
    // Kapitel1.ps never reached the converter; side by side the calls
    // come in any order.
    const std::string kapitelPath = nativePath("in/Kapitel.ps");
    const std::string zusatzPath = nativePath("in/Zusatz.ps");
    std::vector<std::string> inputs = chapters.convertedInputs();
    std::sort(inputs.begin(), inputs.end());
    // The first run and the overwriting run convert two inputs each and the rerun none, which
    // makes four calls.
    EXPECT_EQ(inputs, (std::vector<std::string>{kapitelPath, kapitelPath, zusatzPath, zusatzPath}));
    for (int page = 1; page <= 7; ++page) {
      EXPECT_TRUE(pathExists(chapters.sandbox.at("out/Kapitel" + std::to_string(page) + ".png")));
    }
  }
}

TEST(OutputCollisions, AnImageMagickSceneIsNeverAnotherInputsOutput) {
  // a-1.gif is listed before a.gif ('-' sorts before '.'), whose scenes
  // a-0.png, a-1.png ... would take its output's name.
  // The echo names the converter as the platform does (convert.exe on
  // Windows); the sandbox takes the name without its ending.
  const std::string convert = kImageMagickFileName;
  auto lines = [&](const std::string& input, const std::string& output) {
    return ">>>\"" + convert + "  \"" + input + "\" \"" + output + "\"\"...\n<<<" + input + " => " +
           output + " has been finished.\n";
  };
  // Here the input with the shorter name loses: a-1.gif has claimed a-1.png before the turn of
  // a.gif comes. b.gif shows again that later inputs still convert.
  const std::string expected =
      ">>>>>>Processing .gif files in current directory...\n" + lines("in/a-1.gif", "out/a-1.png") +
      overlapLine("in/a.gif", "in/a-1.gif") + lines("in/b.gif", "out/b.png") +
      "All .gif files in current directory have been processed, but 1 conversion(s) failed!\n";
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-jobs=") + jobs);
    Sandbox sandbox;
    sandbox.addConverter(converterName(convert));
    makeDirectories(sandbox.at("in"));
    for (const char* name : {"in/a.gif", "in/a-1.gif", "in/b.gif"}) {
      // The content is only the six-byte signature, with no images to count, so the overlap rests
      // on the scene names a GIF may give and not on scenes it really has.
      writeFile(sandbox.at(name), "GIF89a");
    }
    RunResult result = sandbox.run({std::string("-jobs=") + jobs, "-im", nativePath("in/*.gif"),
                                    nativePath("out/*.png")});
    EXPECT_EQ(result.output, nativePath(expected));
    // Three inputs but two calls: a.gif was not handed to the converter.
    EXPECT_EQ(sandbox.calls().size(), 2u);
  }
}

TEST(OutputCollisions, NamesAConverterNeverWritesOverlapNothing) {
  // clang-format off
  struct Case {
    const char* why;
    const char* converter;
    // Written in the order given here, which need not be the listing order.
    std::vector<std::pair<std::string, std::string>> inputs;  // name, content
    std::vector<std::string> args;
  } cases[] = {
      {"a JPEG holds one image, so ImageMagick writes no scenes of it", kImageMagickFileName,
       {{"in/scan.jpg", "jpg"}, {"in/scan-1.jpg", "jpg"}}, {"-im", "in/*.jpg", "out/*.png"}},
      {"a GIF's images go into one PDF", kImageMagickFileName,
       {{"in/a.gif", "GIF89a"}, {"in/a-1.gif", "GIF89a"}}, {"-im", "in/*.gif", "out/*.pdf"}},
      {"pages are numbered from 1: t0.png is no page of t.ps", kGhostscriptFileName,
       {{"in/t.ps", "%!PS-Adobe-3.0\n%%Pages: 3\n"}, {"in/t0.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n"}},
       {"-gs", "in/*.ps", "out/*.png"}},
      {"padded pages from 01: p00.png is no page", kGhostscriptFileName,
       {{"in/p.ps", "%!PS-Adobe-3.0\n%%Pages: 12\n"}, {"in/p00.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n"}},
       {"-gs", "in/*.ps", "out/*.png"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
      SCOPED_TRACE(std::string(c.why) + ", " + jobs);
      Sandbox sandbox;
      sandbox.addConverter(converterName(c.converter));
      makeDirectories(sandbox.at("in"));
      for (const auto& input : c.inputs) writeFile(sandbox.at(input.first), input.second);
      std::vector<std::string> args = {jobs};
      for (const std::string& arg : c.args) args.push_back(nativePath(arg));
      const RunResult result = sandbox.run(args);
      // The output is not compared as a whole. No overlap line, one call for each input and exit
      // status 0 together show that both inputs were converted.
      EXPECT_EQ(result.output.find("overlap"), std::string::npos) << result.output;
      EXPECT_EQ(sandbox.calls().size(), c.inputs.size());
      EXPECT_EQ(result.exitStatus, 0);
    }
  }
}

TEST(OutputCollisions, AFailedConversionTakesAwayNoOtherInputsOutput) {
  // book.ps declares 12 pages, book01.png ... book12.png, and fails after
  // writing them; book10.ps would write book10.png. A book13.png of the
  // user's matches the pages' pattern and was there before.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-jobs=") + jobs);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    // Made before the run, unlike in the tests above, because the user's file has to be in place
    // first.
    makeDirectories(sandbox.at("out"));
    writeFile(sandbox.at("in/book.ps"), "%!PS-Adobe-3.0\n%%Pages: 12\n");
    writeFile(sandbox.at("in/book10.ps"), kOnePage);
    writeFile(sandbox.at("out/book13.png"), "the user's own");
    // book.ps is no part of the name book10.ps, so the setting points at the first input alone.
    sandbox.setEnv("FAKECONV_FAIL_ON", "book.ps");
    sandbox.setEnv("FAKECONV_STATUS", "1");
    RunResult result = sandbox.run({std::string("-jobs=") + jobs, "-gs", nativePath("in/*.ps"),
                                    nativePath("out/*.png")});
    EXPECT_NE(result.output.find(overlapLine(nativePath("in/book10.ps"), nativePath("in/book.ps"))),
              std::string::npos)
        << result.output;
    // book10.ps is not tried even after book.ps has failed: the names stay claimed although the
    // failed conversion leaves none of its files behind.
    EXPECT_EQ(sandbox.calls().size(), 1u);
    for (int page = 1; page <= 12; ++page) {
      // Twelve pages are numbered with two digits, so page 7 is book07.png and page 10 is
      // book10.png, the name both inputs want.
      const std::string name =
          "out/book" + std::string(page < 10 ? "0" : "") + std::to_string(page) + ".png";
      EXPECT_FALSE(pathExists(sandbox.at(name))) << name;
    }
    // Page 13 lies beyond the twelve declared, so the clean-up must not go by the pattern alone.
    // Comparing the content also catches a file that was replaced.
    EXPECT_EQ(readFile(sandbox.at("out/book13.png")), "the user's own");
  }
}

}  // namespace
