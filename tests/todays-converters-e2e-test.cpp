// SPDX-License-Identifier: Apache-2.0
// Whole runs against fake converters of today's kinds: a Ghostscript that
// lists or lacks the devices epswrite and pswrite, and ImageMagick 7's
// magick standing where convert is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "support/test-support.h"

namespace {

// These are the names as addConverter takes them and as FakeCall::program gives them back, without
// ".exe". The command constants below keep the file name unchanged, because that is what an echoed
// command shows, so the two kinds must not be swapped in an expectation.
const std::string IM = converterName(kImageMagickFileName);
const std::string IM7 = converterName(kImageMagick7FileName);
const std::string GS = converterName(kGhostscriptFileName);
// The names as the echoed commands give them.
const std::string kImCommand = kImageMagickFileName;
const std::string kIm7Command = kImageMagick7FileName;
const std::string kGsCommand = kGhostscriptFileName;
// The leading space matters: the expected echo is glued together from the command, this text and a
// case's device clause without separators.
const std::string kGsFixed = " -q -dSAFER -dBATCH -dNOPAUSE";
// A device listing of today's Ghostscript, and one of an old Ghostscript.
const char kTodaysDevices[] = "bmp16m eps2write jpeg pdfwrite png16m ps2write pxlcolor tiff24nc";
// Holds both pswrite and ps2write, so the case that expects pswrite from it shows that the old
// device is preferred while it is listed, not merely used for want of another.
const char kOldDevices[] = "bmp16m epswrite jpeg pdfwrite png16m pswrite ps2write tiff24nc";

// Picks the calls whose whole argument list is "-h"; a call with further arguments counts as a
// conversion.
std::vector<FakeCall> helpCalls(const Sandbox& sandbox) {
  std::vector<FakeCall> calls;
  for (const FakeCall& call : sandbox.calls()) {
    if (call.args == std::vector<std::string>{"-h"}) calls.push_back(call);
  }
  return calls;
}

}  // namespace

TEST(TodaysGhostscript, TheDroppedDevicesGiveWayToTheirSuccessors) {
  const struct {
    const char* why;
    const char* devices;  // FAKECONV_DEVICES; nullptr: the help lists none
    std::vector<std::string> files;
    std::vector<std::string> args;
    // Begins with a space and must follow the fixed options directly, so for EPS input it includes
    // -dEPSCrop, which comes before the device.
    std::string deviceClause;  // in every echoed command
    int helpCalls;
  } cases[] = {
      {"EPS output from a Ghostscript without epswrite",
       kTodaysDevices,
       {"a.ps"},
       {"a.ps", "b.eps"},
       " -sDEVICE=eps2write",
       1},
      {"EPI output shares the device",
       kTodaysDevices,
       {"a.eps"},
       {"a.eps", "b.epi"},
       " -dEPSCrop -sDEVICE=eps2write",
       1},
      {"PostScript output from a Ghostscript without pswrite",
       kTodaysDevices,
       {"a.pdf"},
       {"a.pdf", "b.ps"},
       " -sDEVICE=ps2write",
       1},
      {"a Ghostscript that still has the old device keeps it",
       kOldDevices,
       {"a.ps"},
       {"a.ps", "b.eps"},
       " -sDEVICE=epswrite",
       1},
      {"", kOldDevices, {"a.pdf"}, {"a.pdf", "b.ps"}, " -sDEVICE=pswrite", 1},
      {"a help text without a device listing keeps the table's device",
       nullptr,
       {"a.ps"},
       {"a.ps", "b.eps"},
       " -sDEVICE=epswrite",
       1},
      {"a device handed on wins, and nothing is asked",
       kTodaysDevices,
       {"a.ps"},
       {"-sDEVICE=epswrite", "a.ps", "b.eps"},
       " -sDEVICE=epswrite",
       0},
      {"devices that were never dropped are not asked about",
       kTodaysDevices,
       {"a.ps"},
       {"a.ps", "b.pdf"},
       " -sDEVICE=pdfwrite",
       0},
      {"a batch asks once for all its files",
       kTodaysDevices,
       {"a.ps", "b.ps", "c.ps"},
       {"*.ps", "out/*.eps"},
       " -sDEVICE=eps2write",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(GS);
    // For nullptr the variable is left alone, since a std::string must not be built from a null
    // pointer.
    if (c.devices != nullptr) sandbox.setEnv("FAKECONV_DEVICES", c.devices);
    for (const std::string& file : c.files) {
      // Every input gets the same one-page PostScript text, a.pdf and a.eps too; the cases differ
      // by extension, not by content.
      writeFile(sandbox.at(file), "%!PS-Adobe-3.0\n%%Pages: 1\n");
    }
    RunResult result = sandbox.run(c.args);

    std::vector<FakeCall> calls = sandbox.calls();
    std::vector<FakeCall> asked = helpCalls(sandbox);
    EXPECT_EQ(static_cast<int>(asked.size()), c.helpCalls) << result.output;
    // The question comes before any conversion, and to the located program.
    if (!asked.empty()) {
      EXPECT_EQ(calls.front().args, std::vector<std::string>{"-h"});
      EXPECT_EQ(asked.front().program, GS);
    }
    // What is not a help call is a conversion, one for each input: the batch logs four calls, one
    // of them "-h", which leaves three for its three files. The subtraction cannot wrap, as asked
    // is a subset of calls.
    EXPECT_EQ(calls.size() - asked.size(), c.files.size()) << result.output;
    // The closing space ends the device name, so a longer name that merely starts the same does
    // not match.
    const std::string echo = ">>>\"" + kGsCommand + kGsFixed + c.deviceClause + " ";
    std::string::size_type echoes = 0;
    // Counts the echoes by searching again from one character past the last hit; the batch must
    // reach three, which shows that the one answer served each file.
    for (std::string::size_type at = result.output.find(echo); at != std::string::npos;
         at = result.output.find(echo, at + 1)) {
      ++echoes;
    }
    EXPECT_EQ(echoes, c.files.size()) << result.output;
    EXPECT_EQ(result.output.find("has failed"), std::string::npos) << result.output;
  }
}

TEST(TodaysImageMagick, MagickStandsInForAMissingConvert) {
  const struct {
    const char* why;
    // Only these are put into bin, the sole PATH element, so a converter not named here cannot be
    // found.
    std::vector<std::string> installed;
    std::vector<std::string> args;
    std::string program;  // that ran; empty: none
    // Compared whole, so the two spaces before the first file name count, with or without -trim in
    // front of them.
    std::string firstLine;
  } cases[] = {
      {"magick alone",
       {IM7},
       {"a.jpg", "b.png"},
       IM7,
       ">>>\"" + kIm7Command + "  \"a.jpg\" \"b.png\"\"..."},
      {"convert present: convert as ever",
       {IM, IM7},
       {"a.jpg", "b.png"},
       IM,
       ">>>\"" + kImCommand + "  \"a.jpg\" \"b.png\"\"..."},
      {"EPS input is trimmed by magick as by convert",
       {IM7},
       {"-im", "a.eps", "b.png"},
       IM7,
       ">>>\"" + kIm7Command + " -trim  \"a.eps\" \"b.png\"\"..."},
      {"a name given by -iconvert= is the only one looked for",
       {IM7},
       {std::string("-iconvert=") + kImageMagickFileName, "a.jpg", "b.png"},
       "",
       "Error: Cannot find either ImageMagick or IrfanView!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    for (const std::string& name : c.installed) sandbox.addConverter(name);
    writeFile(sandbox.at("a.jpg"), "");
    writeFile(sandbox.at("a.eps"), "%!PS");
    RunResult result = sandbox.run(c.args);
    // Without a line end, find gives npos and substr returns the whole output, so even an empty
    // output is compared and not an error.
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')), c.firstLine) << result.output;
    std::vector<FakeCall> calls = sandbox.calls();
    if (c.program.empty()) {
      EXPECT_TRUE(calls.empty());
      // No converter ran, so there is neither a call to look at nor a b.png to expect.
      continue;
    }
    // An ASSERT, because calls[0] is read next; a failure leaves the whole test, and later cases
    // do not run.
    ASSERT_EQ(calls.size(), 1u) << result.output;
    EXPECT_EQ(calls[0].program, c.program);
    EXPECT_TRUE(pathExists(sandbox.at("b.png")));
  }
}
