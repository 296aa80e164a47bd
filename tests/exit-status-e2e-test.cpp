// SPDX-License-Identifier: Apache-2.0
// The exit status as a script reads it: 0 when the run did what was asked
// (every conversion finished or was skipped), 1 when something failed, was
// interrupted or ended the run with an error line. Conversions that run
// side by side count once they have finished.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

TEST(ExitStatus, TellsWhetherTheRunDidWhatWasAsked) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* failsOn;  // the converter fails for inputs holding this; nullptr: none
    int status;
  } cases[] = {
      {"every file converted", {"-gs", "in/*.ps", "out/*.png"}, nullptr, 0},
      {"every file converted side by side", {"-jobs=2", "-gs", "in/*.ps", "out/*.png"}, nullptr, 0},
      {"the rerun skips every file", {"-gs", "in/*.ps", "done/*.png"}, nullptr, 0},
      {"nothing matches", {"-gs", "in/*.eps", "out/*.png"}, nullptr, 0},
      {"one conversion fails", {"-gs", "in/*.ps", "out/*.png"}, "b.ps", 1},
      // The batch has listed everything before the last one ends.
      {"the last conversion, side by side, fails", {"-jobs=2", "-gs", "in/*.ps", "out/*.png"},
       "c.ps", 1},
      {"an input directory that does not exist", {"-gs", "missing/*.ps", "out/*.png"}, nullptr, 1},
      {"one file converted", {"-gs", "in/a.ps", "out/a.png"}, nullptr, 0},
      {"one file that fails", {"-gs", "in/a.ps", "out/a.png"}, "a.ps", 1},
      {"the converter is missing: the run ends with an error line",
       {"-im", "in/*.jpg", "out/*.png"}, nullptr, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    sandbox.setEnv("FAKECONV_SLEEP_MS", "100");
    if (c.failsOn != nullptr) {
      sandbox.setEnv("FAKECONV_FAIL_ON", c.failsOn);
      sandbox.setEnv("FAKECONV_EXIT", "2");
    }
    makeDirectories(sandbox.at("in"));
    makeDirectories(sandbox.at("done"));
    for (const char* name : {"a", "b", "c"}) {
      writeFile(sandbox.at(std::string("in/") + name + ".ps"), kOnePage);
      writeFile(sandbox.at(std::string("done/") + name + ".png"), "converted before");
    }
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) arg = nativePath(arg);
    RunResult result = sandbox.run(args);
    EXPECT_EQ(result.exitStatus, c.status) << c.why << "\n" << result.output;
  }
}
