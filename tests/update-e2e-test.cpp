// SPDX-License-Identifier: Apache-2.0
// -update, as make decides: an input whose finished output exists and is
// not older than the input is skipped; an older output is converted again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

// A file below the work directory and its time, in seconds after the
// input's; the input is in/x.TYPE at time 0.
struct Dated {
  const char* path;
  int seconds;
  // Not empty, because an empty output counts as none, and unlike the "output of " that a
  // conversion writes, so that the last check can tell the two apart.
  const char* content = "made before";
};

}  // namespace

TEST(Update, ConvertsAgainWhatIsOlderThanItsInput) {
  // clang-format off
  struct Case {
    const char* why;
    const char* input;  // in/x.ps or in/x.jpg
    const char* content;
    // The first entry is the file read back at the end; the others only supply times.
    std::vector<Dated> outputs;
    // Kept in the order given, which matters: of -update, -overwrite and -skip the last one
    // decides.
    std::vector<std::string> options;
    bool converted;
  } cases[] = {
      {"newer output", "in/x.ps", "%%Pages: 1\n", {{"out/x.png", 60}}, {"-update"}, false},
      {"older output", "in/x.ps", "%%Pages: 1\n", {{"out/x.png", -60}}, {"-update"}, true},
      {"the same time counts as current", "in/x.ps", "%%Pages: 1\n", {{"out/x.png", 0}},
       {"-update"}, false},
      {"an empty output is none", "in/x.ps", "%%Pages: 1\n", {{"out/x.png", 60, ""}},
       {"-update"}, true},
      {"pages: the last one is older", "in/x.ps", "%%Pages: 3\n",
       {{"out/x1.png", 60}, {"out/x2.png", 60}, {"out/x3.png", -60}}, {"-update"}, true},
      {"pages: first and last are newer", "in/x.ps", "%%Pages: 3\n",
       {{"out/x1.png", 60}, {"out/x2.png", -60}, {"out/x3.png", 60}}, {"-update"}, false},
      {"ImageMagick's first scene stands for the output", "in/x.jpg", "",
       {{"out/x-0.png", 60}, {"out/x-1.png", -60}}, {"-update"}, false},
      {"an older first scene", "in/x.jpg", "", {{"out/x-0.png", -60}}, {"-update"}, true},
      {"-overwrite after -update converts what is current", "in/x.ps", "%%Pages: 1\n",
       {{"out/x.png", 60}}, {"-update", "-overwrite"}, true},
      {"-skip after -update skips what is older", "in/x.ps", "%%Pages: 1\n",
       {{"out/x.png", -60}}, {"-update", "-skip"}, false},
      {"-update after -overwrite", "in/x.ps", "%%Pages: 1\n", {{"out/x.png", 60}},
       {"-overwrite", "-update"}, false},
  };
  // clang-format on
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const Case& c : cases) {
    Sandbox sandbox;
    // Both are installed in each case, so the .ps and the .jpg inputs alike find their converter.
    for (const char* name : {kGhostscriptFileName, kImageMagickFileName}) {
      sandbox.addConverter(converterName(name));
    }
    makeDirectories(sandbox.at("in"));
    makeDirectories(sandbox.at("out"));
    writeFile(sandbox.at(c.input), c.content);
    // Set after the writing, which would itself put the time to now. As start lies an hour back,
    // an output 60 seconds newer than the input is still in the past.
    fs::last_write_time(sandbox.at(c.input), start);
    for (const Dated& output : c.outputs) {
      writeFile(sandbox.at(output.path), output.content);
      fs::last_write_time(sandbox.at(output.path), start + std::chrono::seconds(output.seconds));
    }
    const std::string type = fs::path(c.input).extension().string();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {nativePath("in/*" + type), nativePath("out/*.png")});
    RunResult result = sandbox.run(args);
    const std::string skipped = "File " + nativePath(c.input) + " exists and is skipped...\n";
    // The skip line names the input, not the output; its absence must agree with converted.
    EXPECT_EQ(result.output.find(skipped) == std::string::npos, c.converted) << c.why << "\n"
                                                                             << result.output;
    // One call covers all pages: the three-page input that is converted again also logs a single
    // call.
    EXPECT_EQ(sandbox.calls().size(), c.converted ? 1u : 0u) << c.why;
    EXPECT_EQ(result.exitStatus, 0) << c.why << "\n" << result.output;
    // A converted output is replaced (ImageMagick writes the plain name).
    const std::string written =
        readFile(sandbox.at(type == ".jpg" && c.converted ? "out/x.png" : c.outputs.front().path));
    // The ten characters are the length of "output of ". A shorter or empty text simply compares
    // unequal, so a skipped case passes only if its old content is still there.
    EXPECT_EQ(written.compare(0, 10, "output of ") == 0, c.converted) << c.why;
  }
}
