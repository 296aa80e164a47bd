// SPDX-License-Identifier: Apache-2.0
// Engine selection in whole runs: with fake converters installed or
// missing, the lines selection prints, the converter that actually ran,
// the end of a run without a usable converter, the refusal of an
// ImageMagick converter in the Windows directory, and one selection for a
// whole batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "host/platform.h"
#include "support/test-support.h"

namespace {

// The same strings serve to install a fake converter and to recognise it in the recorded calls, so
// a case can compare its table entry directly with what ran.
const std::string IM = converterName(kImageMagickFileName);
const std::string GS = converterName(kGhostscriptFileName);
const std::string IV = converterName(kIrfanViewFileName);
const std::string PA = converterName(kArchiverFileName);

// Whole lines with their line ends, since expectRun compares them byte for byte. Where neither
// program is found, the one looked for first is named first: -im and the automatic choice give the
// ImageMagick wording, -iv the IrfanView wording.
const std::string kImageMagickMissing = "Error: Cannot find ImageMagick! Use IrfanView instead.\n";
const std::string kIrfanViewMissing = "Error: Cannot find IrfanView! Use ImageMagick instead.\n";
const std::string kNeitherImageMagick = "Error: Cannot find either ImageMagick or IrfanView!\n";
const std::string kNeitherIrfanView = "Error: Cannot find either IrfanView or ImageMagick!\n";
const std::string kNoGhostscript = "Error: Cannot find Ghostscript!\n";

// The spelling belongs to the compared text and has to match the program's output letter for
// letter. The type appears without its dot, as "jpg".
std::string inputLine(const std::string& type) {
  return "Unsopported type of input image(s): " + type + "! Use ImageMagick instead!\n";
}
std::string outputLine(const std::string& type) {
  return "Unsopported type of output image(s): " + type + "! Use ImageMagick instead!\n";
}

// Keeps the order and the repeats of the recorded calls, so comparing the result with a list also
// catches a converter started twice or one started in vain.
std::vector<std::string> programsCalled(const Sandbox& sandbox) {
  std::vector<std::string> programs;
  for (const FakeCall& call : sandbox.calls()) programs.push_back(call.program);
  return programs;
}

// Checks one run: selection's lines first, then either nothing more (the
// run ended) or the echo and completion lines of the one conversion.
void expectRun(const RunResult& result, const std::string& selectionLines, const char* input,
               const char* output, bool converted, const std::string& why) {
  // A run that ended at the selection ended with an error line.
  EXPECT_EQ(result.exitStatus, converted ? 0 : 1) << why;
  // Equality rather than a prefix test: after the selection's lines an ended run may print nothing
  // more.
  if (!converted) {
    EXPECT_EQ(result.output, selectionLines) << why;
    return;
  }
  // Has to be an ASSERT: substr below throws if the output is shorter than the expected lines. It
  // leaves this function alone, and the caller still goes on to check the calls.
  ASSERT_EQ(result.output.compare(0, selectionLines.size(), selectionLines), 0) << why << "\n"
                                                                                << result.output;
  const std::string rest = result.output.substr(selectionLines.size());
  const std::string end = std::string("<<<") + input + " => " + output + " has been finished.\n";
  EXPECT_EQ(rest.compare(0, 3, ">>>"), 0) << why << "\n" << result.output;
  // The size is tested first because the subtraction is unsigned and would wrap around on a short
  // rest, making compare throw.
  EXPECT_TRUE(rest.size() > end.size() &&
              rest.compare(rest.size() - end.size(), end.size(), end) == 0)
      << why << "\n"
      << result.output;
  // Two line ends, one for the echo and one for the completion line, so a selection message
  // printed late, between the two, fails here.
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << why << "\n" << result.output;
}

}  // namespace

// Each row fixes what is installed, what is asked for, the lines printed and the one converter
// started. With -gs, a.jpg and b.gif, for example, the output opens with the input line for jpg
// and the output line for gif, then come echo and completion, and the single recorded call is
// ImageMagick's.
TEST(EngineSelectionRun, LinesAndTheConverterThatRuns) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> installed;
    std::vector<std::string> options;
    const char* input;
    const char* output;
    std::string lines;
    std::string ran;  // empty: the run ends before any conversion
  } cases[] = {
      {"automatic: ImageMagick", {IM, GS, IV}, {}, "a.jpg", "b.png", "", IM},
      {"automatic: Ghostscript for PostScript to a device", {IM, GS, IV}, {}, "a.ps", "b.png", "",
       GS},
      {"automatic: ImageMagick for PDF to a type without a device", {IM, GS, IV}, {}, "a.pdf",
       "b.gif", "", IM},
      {"automatic: EPS to gz needs no converter", {PA}, {}, "a.eps", "b.gz", "", PA},
      {"automatic: Ghostscript missing ends the run, whatever else is there", {IM, IV}, {},
       "a.ps", "b.png", kNoGhostscript, ""},
      {"automatic: neither ImageMagick nor IrfanView", {GS}, {}, "a.jpg", "b.png",
       kNeitherImageMagick, ""},
      {"ImageMagick missing: IrfanView, even for EPS", {GS, IV}, {"-im"}, "a.eps", "b.pdf",
       kImageMagickMissing, IV},
      {"ImageMagick requested, neither present", {GS}, {"-im"}, "a.jpg", "b.png",
       kNeitherImageMagick, ""},
      {"IrfanView stays for PostScript to JPEG", {IM, GS, IV}, {"-iv"}, "a.ps", "b.jpg", "", IV},
      {"IrfanView missing: ImageMagick", {IM, GS}, {"-iv"}, "a.jpg", "b.png", kIrfanViewMissing,
       IM},
      {"IrfanView requested, neither present", {GS}, {"-iv"}, "a.jpg", "b.png", kNeitherIrfanView,
       ""},
      {"IrfanView for PDF turns to Ghostscript without a line", {IM, GS, IV}, {"-iv"}, "a.pdf",
       "b.jpg", "", GS},
      {"IrfanView for PDF to GIF: the output line, then ImageMagick", {IM, GS, IV}, {"-iv"},
       "a.pdf", "b.gif", outputLine("gif"), IM},
      {"Ghostscript for JPEG to GIF: both lines, then ImageMagick", {IM, GS, IV}, {"-gs"},
       "a.jpg", "b.gif", inputLine("jpg") + outputLine("gif"), IM},
      {"Ghostscript for EPS to gz: only the automatic choice leads to the archiver",
       {IM, GS, IV, PA}, {"-gs"}, "a.eps", "b.gz", outputLine("gz"), IM},
      {"the type lines, then no ImageMagick: IrfanView", {GS, IV}, {"-gs"}, "a.jpg", "b.png",
       inputLine("jpg") + kImageMagickMissing, IV},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    for (const std::string& name : c.installed) sandbox.addConverter(name);
    // Every input gets this one-page PostScript text, even a.jpg, whose expected line still says
    // jpg: the type comes from the name. With a single page the completion line is expected to
    // show the output name as given.
    writeFile(sandbox.at(c.input), "%!PS-Adobe-3.0\n%%Pages: 1\n");
    std::vector<std::string> args = c.options;
    args.push_back(c.input);
    args.push_back(c.output);
    RunResult result = sandbox.run(args);
    // An empty ran stands for an ended run, both here and in the list of calls below, which then
    // has to be empty.
    expectRun(result, c.lines, c.input, c.output, !c.ran.empty(), c.why);
    std::vector<std::string> expected;
    if (!c.ran.empty()) expected.push_back(c.ran);
    EXPECT_EQ(programsCalled(sandbox), expected) << c.why;
  }
}

// Only the archiver is installed, so the test passes just when both a.EPS and b.Gz are recognised
// despite their case; any other choice would find no converter and leave the calls empty.
TEST(EngineSelectionRun, TypesInAnyCaseSelectTheSameEngine) {
  Sandbox sandbox;
  sandbox.addConverter(PA);
  writeFile(sandbox.at("a.EPS"), "%!PS");
  RunResult result = sandbox.run({"a.EPS", "b.Gz"});
  EXPECT_EQ(programsCalled(sandbox), std::vector<std::string>{PA}) << result.output;
}

TEST(EngineSelectionRun, AnImageMagickHitInTheWindowsDirectoryIsRefused) {
  namespace fs = std::filesystem;
  // clang-format off
  struct Case {
    const char* why;
    bool windirSet;
    bool convertInBin;  // a second converter later on PATH
    bool irfanView;
    std::string lines;
    std::string ran;
  } cases[] = {
      {"refused: IrfanView stands in", true, false, true, kImageMagickMissing, IV},
      {"refused, and the later hit is not tried", true, true, false, kNeitherImageMagick, ""},
      {"windir unset: the hit is accepted", false, false, false, "", IM},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    // The Windows directory comes first on PATH and holds a program of the
    // converter's name.
    TempDir windows;
    // A working fake converter, so that a hit wrongly accepted would run and show up in the calls,
    // and the case without windir can really convert.
    fs::copy_file(fakeConverterPath(), windows.path() + kDirSeparator + kImageMagickFileName);
    if (c.convertInBin) sandbox.addConverter(IM);
    if (c.irfanView) sandbox.addConverter(IV);
    // With convertInBin the name is found twice, and the order here makes the Windows directory
    // the first hit. That case expects the run to end without trying the second.
    sandbox.setEnv("PATH", windows.path() + kPathListSeparator + sandbox.bin());
    if (c.windirSet) {
      sandbox.setEnv("windir", windows.path());
    } else {
      // Removed explicitly, since a Windows host has a windir of its own that the run could
      // otherwise inherit.
      sandbox.unsetEnv("windir");
    }
    writeFile(sandbox.at("a.jpg"), "");
    RunResult result = sandbox.run({"-im", "a.jpg", "b.png"});
    expectRun(result, c.lines, "a.jpg", "b.png", !c.ran.empty(), c.why);
    std::vector<std::string> expected;
    if (!c.ran.empty()) expected.push_back(c.ran);
    EXPECT_EQ(programsCalled(sandbox), expected) << c.why;
  }
}

TEST(EngineSelectionRun, OneSelectionServesAWholeBatch) {
  // ImageMagick is missing: the fallback line comes once, before the
  // batch, and IrfanView converts every file.
  Sandbox sandbox;
  sandbox.addConverter(IV);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(sandbox.at(name), "");
  RunResult result = sandbox.run({"-im", "*.jpg", nativePath("out/*.png")});
  EXPECT_EQ(result.output.compare(0, kImageMagickMissing.size(), kImageMagickMissing), 0)
      << result.output;
  // Searching from position 1 steps over the "Error:" that opens the output, so whatever is found
  // is a second message.
  EXPECT_EQ(result.output.find("Error:", 1), std::string::npos) << result.output;
  // Three calls, one for each input, all to IrfanView.
  EXPECT_EQ(programsCalled(sandbox), std::vector<std::string>(3, IV)) << result.output;
  // The stand-in line announces, and fails nothing.
  EXPECT_EQ(result.exitStatus, 0);
}
