// SPDX-License-Identifier: Apache-2.0
// Reading Ghostscript's device listing, and the host's capture of a
// program's output that asks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/run-to-end.h"
#include "engines/converter-names.h"
#include "engines/ghostscript-device-check.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

// Ghostscript 10's help, shortened: the devices wrap over indented lines,
// and the next heading ends them.
const char kHelp[] =
    "GPL Ghostscript 10.00.0 (2022-09-21)\n"
    "Usage: gs [switches] [file1.ps file2.ps ...]\n"
    " -sDEVICE=<devname>  select device         | -dBATCH  exit after last file\n"
    "Default output device: x11alpha\n"
    "Available devices:\n"
    "   alc1900 bmp16m eps2write eps9high\n"
    "   pdfwrite png16m ps2write psdrgb\n"
    "Search path:\n"
    "   /usr/share/ghostscript/10.00.0/Resource/Init : pswrite epswrite\n";

}  // namespace

// Each row checks two answers apart: the return value says whether a device list could be read at
// all, the out parameter whether the name is in it. So pswrite, which stands only below the next
// heading, gives true and false, while pdfwrite in a text without the heading gives false and
// false.
TEST(GhostscriptListsDevice, ReadsOnlyTheDeviceSection) {
  std::string crlf;
  // Built from kHelp, so both texts hold the same devices and differ only in their line ends.
  for (const char* c = kHelp; *c != '\0'; ++c) {
    crlf += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
  }
  const struct {
    const char* why;
    std::string help;
    const char* device;
    bool readable;
    bool listed;
  } cases[] = {
      {"on the first device line", kHelp, "bmp16m", true, true},
      {"on a later one, at its end", kHelp, "psdrgb", true, true},
      {"a name that only begins a listed one", kHelp, "eps2", true, false},
      {"a successor does not stand for the old device", kHelp, "epswrite", true, false},
      {"names after the next heading do not count", kHelp, "pswrite", true, false},
      {"Windows line ends", crlf, "ps2write", true, true},
      {"", crlf, "pswrite", true, false},
      {"no heading: nothing can be told", "Usage: gs [switches]\n -h help\n", "pdfwrite", false,
       false},
      {"an empty text", "", "pdfwrite", false, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if the function leaves it
    // unwritten, even where it returns false.
    bool listed = !c.listed;
    EXPECT_EQ(ghostscriptListsDevice(c.help, c.device, &listed), c.readable) << c.why;
    EXPECT_EQ(listed, c.listed) << c.why;
  }
}

TEST(HostCaptureOutput, CollectsStandardOutputAndReportsFailures) {
  TempDir temp;
  const std::string gs = (fs::path(temp.path()) / kGhostscriptFileName).string();
  fs::copy_file(fakeConverterPath(), gs);
  ScopedEnv devices("FAKECONV_DEVICES", "eps2write ps2write");
  ScopedEnv log("FAKECONV_LOG", nullptr);

  std::string output;
  std::string error;
  // The checks that follow read the captured text, so a failed capture ends the test here and
  // shows its error.
  ASSERT_TRUE(captureProgramOutput(gs, {"-h"}, &output, &error)) << error;
  EXPECT_NE(output.find("Available devices:"), std::string::npos) << output;
  bool listed = false;
  EXPECT_TRUE(ghostscriptListsDevice(output, "ps2write", &listed));
  EXPECT_TRUE(listed);

  {
    // A program that starts but ends with a status other than 0 counts as a failure too. The inner
    // block limits the variable to this one call.
    ScopedEnv exitWith("FAKECONV_EXIT", "3");
    EXPECT_FALSE(captureProgramOutput(gs, {"-h"}, &output, &error));
    EXPECT_EQ(error, "ended with status 3");
  }
  const std::string missing = (fs::path(temp.path()) / "missing-program").string();
  // output and error are reused from the calls above, so the empty output expected below means
  // that no earlier text may remain when the program cannot be started.
  EXPECT_FALSE(captureProgramOutput(missing, {"-h"}, &output, &error));
  // Only the beginning of the message is fixed; rfind from position 0 matches a prefix.
  EXPECT_EQ(error.rfind("cannot be started: ", 0), 0u) << error;
  EXPECT_EQ(output, "");
}
