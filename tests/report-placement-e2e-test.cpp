// SPDX-License-Identifier: Apache-2.0
// The -report= file never lies over a file the run reads or writes: it is
// refused before anything is opened, made or run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "support/test-support.h"

// Runs the program in a fresh sandbox per case and checks where its -report= file may lie. Two
// table-driven tests lay out a small tree, start a Ghostscript batch whose report path meets an
// input or an output, and expect one error line, exit status 1, no converter call and an unchanged
// tree. The first names the clash by path, the second reaches it through hard links, symbolic
// links or a linked directory. The last test is the counterpart, where a report beside the outputs
// is accepted and filled.
TEST(ReportPlacement, AReportOverAnInputOrAnOutputIsRefusedBeforeAnythingRuns) {
  const std::string input = "%!PS-Adobe-3.0\n%%Pages: 1\n";
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    // Relative to the sandbox. The same text goes into the option, the expected message and the
    // existence checks.
    const char* report;
    const char* placement;  // "an input" or "an output"
  } cases[] = {
      {"a batch's input", {"in/*.ps", "out/*.png"}, "in/a.ps", "an input"},
      {"a batch's input by another path", {"in/*.ps", "out/*.png"}, "in/../in/a.ps", "an input"},
      {"an input of a subdirectory", {"-s", "in/*.ps", "out/*.png"}, "in/sub/b.ps", "an input"},
      // Made before the listing, it would be listed and converted.
      {"a new file the pattern matches", {"in/*.ps", "out/*.png"}, "in/new.ps", "an input"},
      {"a new file of a subdirectory", {"-s", "in/*.ps", "out/*.png"}, "in/sub/new.ps",
       "an input"},
      // The batch walks it: it is no temporary directory of the program's.
      {"a new file of a subdirectory named like a temporary one", {"-s", "in/*.ps", "out/*.png"},
       "in/.brovanta-partial-1-1/new.ps", "an input"},
      {"a new file the pattern matches, with -n", {"-n", "in/*.ps", "out/*.png"}, "in/new.ps",
       "an input"},
      {"the one input", {"in/a.ps", "out/a.png"}, "in/a.ps", "an input"},
      {"a batch's output", {"in/*.ps", "out/*.png"}, "out/a.png", "an output"},
      {"an output that does not exist yet", {"in/*.ps", "new/*.png"}, "new/a.png", "an output"},
      {"an output of a subdirectory", {"-s", "in/*.ps", "out/*.png"}, "out/sub/x.png",
       "an output"},
      {"the one output", {"in/a.ps", "out/a.png"}, "out/a.png", "an output"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    // With a converter in place, an empty call list shows that the refusal kept it from running,
    // not that none was found.
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in/sub"));
    makeDirectories(sandbox.at("in/.brovanta-partial-1-1"));
    makeDirectories(sandbox.at("out/sub"));
    writeFile(sandbox.at("in/a.ps"), input);
    writeFile(sandbox.at("in/sub/b.ps"), input);
    writeFile(sandbox.at("out/a.png"), "finished before");
    // Taken before the run because the cases mix both kinds: in/a.ps is there already, in/new.ps
    // is not. The check at the end then catches a report that was created as well as one that was
    // removed.
    const bool reportExisted = pathExists(sandbox.at(c.report));
    std::vector<std::string> args = {"-gs", nativePath(std::string("-report=") + c.report)};
    for (const std::string& arg : c.args) args.push_back(nativePath(arg));
    const RunResult result = sandbox.run(args);
    // Compared as std::string, since == on two const char* would compare addresses. Any placement
    // other than "an input" gets the output wording.
    const std::string wording = std::string(c.placement) == "an input"
                                    ? " is an input of this run; name another file!\n"
                                    : " would be taken for an output of this run; name another "
                                      "file!\n";
    // The whole output is compared, so a progress line before or after the error fails the test
    // too.
    EXPECT_EQ(result.output, "Error: The report file " + nativePath(c.report) + wording);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(sandbox.calls().empty());
    EXPECT_EQ(readFile(sandbox.at("in/a.ps")), input);
    EXPECT_EQ(readFile(sandbox.at("in/sub/b.ps")), input);
    EXPECT_EQ(readFile(sandbox.at("out/a.png")), "finished before");
    EXPECT_FALSE(pathExists(sandbox.at("new")));
    EXPECT_EQ(pathExists(sandbox.at(c.report)), reportExisted);
  }
}

#ifndef _WIN32
// A report path elsewhere that leads to an input (a link, a hard link) or
// lies in a directory the batch reaches through a link.
TEST(ReportPlacement, AReportThatIsAnInputByAnotherPathIsRefused) {
  namespace fs = std::filesystem;
  const std::string input = "%!PS-Adobe-3.0\n%%Pages: 1\n";
  enum class Made { HardLink, SymbolicLink, LinkToANewInput, LinkedDirectory };
  // clang-format off
  struct Case {
    const char* why;
    Made made;
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {"a hard link to an input", Made::HardLink, {"in/*.ps", "out/*.png"}, "hard.ps"},
      {"a symbolic link to an input", Made::SymbolicLink, {"in/*.ps", "out/*.png"}, "soft.ps"},
      {"a hard link to an input of a subdirectory", Made::HardLink,
       {"-s", "in/*.ps", "out/*.png"}, "hard.ps"},
      {"a hard link with -n", Made::HardLink, {"-n", "in/*.ps", "out/*.png"}, "hard.ps"},
      // Writing the report would make in/new.ps.
      {"a link that leads to a new input", Made::LinkToANewInput, {"in/*.ps", "out/*.png"},
       "soft.ps"},
      {"a new file of a directory the batch reaches through a link", Made::LinkedDirectory,
       {"-s", "in/*.ps", "out/*.png"}, "elsewhere/new.ps"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in/sub"));
    makeDirectories(sandbox.at("elsewhere"));
    writeFile(sandbox.at("in/a.ps"), input);
    writeFile(sandbox.at("in/sub/b.ps"), input);
    // Picks the input the link leads to: in/sub/b.ps with -s, otherwise in/a.ps, also with -n.
    // This reads args[0], so a case needs at least one argument.
    const std::string linked = c.args[0] == "-s" ? "in/sub/b.ps" : "in/a.ps";
    switch (c.made) {
      case Made::HardLink:
        // The input must be written first, as a hard link needs an existing file. Both names then
        // stand for one file, so no path comparison could tell that they clash.
        fs::create_hard_link(sandbox.at(linked), sandbox.at(c.report));
        break;
      case Made::SymbolicLink:
        // A relative target is resolved from the link's own directory, here the sandbox's top, so
        // it stays without sandbox.at().
        fs::create_symlink(linked, sandbox.at(c.report));
        break;
      case Made::LinkToANewInput:
        // The target does not exist, which create_symlink allows.
        fs::create_symlink("in/new.ps", sandbox.at(c.report));
        break;
      case Made::LinkedDirectory:
        // Resolved from in/, so the batch would meet elsewhere/new.ps as in/linked/new.ps.
        fs::create_directory_symlink("../elsewhere", sandbox.at("in/linked"));
        break;
    }
    std::vector<std::string> args = {"-gs", std::string("-report=") + c.report};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = sandbox.run(args);
    EXPECT_EQ(result.output, std::string("Error: The report file ") + c.report +
                                 " is an input of this run; name another file!\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(sandbox.calls().empty());
    // Through a hard or symbolic link, writing the report would have replaced this very content.
    EXPECT_EQ(readFile(sandbox.at("in/a.ps")), input);
    EXPECT_EQ(readFile(sandbox.at("in/sub/b.ps")), input);
    EXPECT_FALSE(pathExists(sandbox.at("elsewhere/new.ps")));
    EXPECT_FALSE(pathExists(sandbox.at("in/new.ps")));
    // The setup makes no out directory here, so its absence shows that the run did not get as far
    // as preparing outputs.
    EXPECT_FALSE(pathExists(sandbox.at("out")));
  }
}
#endif  // _WIN32

TEST(ReportPlacement, AReportInTheOutputDirectoryUnderItsOwnNameIsWritten) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  // Made beforehand because the report's directory is not created for it: a missing one ends the
  // run with an error.
  makeDirectories(sandbox.at("out"));
  writeFile(sandbox.at("in/a.ps"), "%!PS-Adobe-3.0\n%%Pages: 1\n");
  const RunResult result = sandbox.run({"-gs", nativePath("-report=out/report.json"),
                                        nativePath("in/*.ps"), nativePath("out/*.png")});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  // Only a fragment is sought, since the record also holds the seconds taken, which differ from
  // run to run.
  EXPECT_NE(readFile(sandbox.at("out/report.json")).find("\"outcome\":\"finished\""),
            std::string::npos);
}
