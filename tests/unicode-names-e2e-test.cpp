// SPDX-License-Identifier: Apache-2.0
// File names in any script: Greek, CJK and Latin letters beyond ASCII, and
// a mix of them, are found, printed, reported and handed to the converter
// exactly, on both hosts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "support/test-support.h"

TEST(UnicodeNames, EveryScriptReachesTheLinesTheReportAndTheConverter) {
  // UTF-8 in the source: the names as the program works with them.
  const std::vector<std::string> names = {
      "\xcf\x89\xce\xbc\xce\xad\xce\xb3\xce\xb1",  // Greek: ωμέγα
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",      // CJK: 日本語
      "caf\xc3\xa9",                               // Latin-1's é
      "\xce\xa9 caf\xc3\xa9 \xe6\x97\xa5",         // mixed: Ω café 日
  };
  for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
    SCOPED_TRACE(jobs);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in/sub"));
    for (const std::string& name : names) {
      writeFile(sandbox.at("in/" + name + ".ps"), "%!PS-Adobe-3.0\n%%Pages: 1\n");
      writeFile(sandbox.at("in/sub/" + name + ".ps"), "%!PS-Adobe-3.0\n%%Pages: 3\n");
    }
    const RunResult result = sandbox.run({"-gs", "-s", jobs, "-report=r.json",
                                          nativePath("in/*.ps"), nativePath("out/*.png")});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    const std::string report = readFile(sandbox.at("r.json"));
    for (const std::string& name : names) {
      EXPECT_TRUE(pathExists(sandbox.at("out/" + name + ".png"))) << name;
      EXPECT_TRUE(pathExists(sandbox.at("out/sub/" + name + "3.png"))) << name;
      const std::string input = nativePath("in/" + name + ".ps");
      EXPECT_NE(result.output.find("<<<" + input + " => " + nativePath("out/" + name + ".png") +
                                   " has been finished.\n"),
                std::string::npos)
          << name << "\n"
          << result.output;
      // The report is valid UTF-8 that holds the name itself.
      EXPECT_NE(report.find(name), std::string::npos) << name;
      EXPECT_EQ(report.find("_base64"), std::string::npos);
      bool handedOn = false;
      for (const FakeCall& call : sandbox.calls()) handedOn = handedOn || call.args.back() == input;
      EXPECT_TRUE(handedOn) << name;
    }
  }
}
