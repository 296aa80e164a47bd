// SPDX-License-Identifier: Apache-2.0
// Recursive batches over trees with links: each directory is walked once
// per run. A directory that is already being walked, or has been walked,
// reached again through a link, is passed over with one line and leaves no
// output directory; a link to any other directory is walked like a
// directory. The output directory, where it lies inside the input tree, is
// never walked as input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "jobs/output-record.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

#ifndef _WIN32

namespace fs = std::filesystem;

namespace {

const std::string GS = kGhostscriptFileName;

struct Tree {
  Sandbox sandbox;
  // files: one-page inputs; links: {link, target as written in the link}.
  Tree(const std::vector<std::string>& files,
       const std::vector<std::pair<std::string, std::string>>& links) {
    sandbox.addConverter(GS);
    for (const std::string& file : files) {
      makeDirectories(fs::path(sandbox.at(file)).parent_path().string());
      writeFile(sandbox.at(file), kOnePage);
    }
    for (const auto& link : links) {
      fs::create_directory_symlink(link.second, sandbox.at(link.first));
    }
  }
  // Every entry below the directory, relative to it.
  std::vector<std::string> entriesBelow(const std::string& directory) const {
    std::vector<std::string> entries;
    const std::string root = sandbox.at(directory);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // The record of the outputs is looked at by tests of its own.
      if (entry.path().filename() == kRecordName) continue;
      entries.push_back(entry.path().string().substr(root.size() + 1));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }
};

std::string converted(const std::string& input, const std::string& output,
                      const std::string& type = "png", const std::string& device = "png16m") {
  return ">>>\"" + GS + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device +
         " \"-sOutputFile=" + output + "." + type + "\" \"" + input + ".ps\"\"...\n<<<" + input +
         ".ps => " + output + "." + type + " has been finished.\n";
}

std::string alreadyWalked(const std::string& directory) {
  return "Warning: Subdirectory " + directory + " is passed over: it is already being processed!\n";
}

}  // namespace

std::string walkedBefore(const std::string& directory) {
  return "Warning: Subdirectory " + directory + " is passed over: it has been processed already!\n";
}

TEST(LinkCycles, ALinkToADirectoryBeingWalkedOrWalkedBeforeIsPassedOver) {
  // in/sub/up leads to in/, in/sub/self to in/sub/ itself: both are on the
  // path being walked. in/twin leads to the sibling in/sub/, which has been
  // walked when twin's turn comes.
  Tree tree({"in/a.ps", "in/sub/b.ps"},
            {{"in/sub/up", ".."}, {"in/sub/self", "."}, {"in/twin", "sub"}});
  RunResult result = tree.sandbox.run({"-s", "-gs", "in/*.ps", "out/*.png"});
  EXPECT_EQ(result.output, kTopStart + converted("in/a", "out/a") + kTopDone + enter("in/sub/") +
                               converted("in/sub/b", "out/sub/b") + filesDone("in/sub/") +
                               alreadyWalked("in/sub/self/") + alreadyWalked("in/sub/up/") +
                               leave("in/sub/") + walkedBefore("in/twin/") + kAllSubdirectories);
  EXPECT_EQ(tree.entriesBelow("out"), (std::vector<std::string>{"a.png", "sub", "sub/b.png"}));
  EXPECT_EQ(tree.sandbox.calls().size(), 2u);
}

TEST(LinkCycles, ALatticeOfLinksIsWalkedOnceADirectory) {
  // d0/ to d39/, each holding one file and two links, l and r, to the next:
  // 2^40 paths lead to d39/, and each directory is walked once, through
  // the first link listed.
  constexpr int kLevels = 40;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> links;
  for (int level = 0; level < kLevels; ++level) {
    const std::string d = "d" + std::to_string(level);
    files.push_back(d + "/f" + std::to_string(level) + ".ps");
    if (level + 1 < kLevels) {
      links.push_back({d + "/l", "../d" + std::to_string(level + 1)});
      links.push_back({d + "/r", "../d" + std::to_string(level + 1)});
    }
  }
  Tree tree(files, links);
  RunResult result = tree.sandbox.run({"-s", "-gs", "d0/*.ps", "out/*.png"});
  EXPECT_EQ(tree.sandbox.calls().size(), static_cast<std::size_t>(kLevels)) << result.output;
  std::string deepest = "d0/";
  for (int level = 1; level < kLevels; ++level) deepest += "l/";
  EXPECT_NE(result.output.find(converted(deepest + "f39", "out/" + deepest.substr(3) + "f39")),
            std::string::npos);
  EXPECT_NE(result.output.find(walkedBefore(deepest.substr(0, deepest.size() - 2) + "r/")),
            std::string::npos);
  EXPECT_EQ(result.output.find("has failed"), std::string::npos);
}

TEST(LinkCycles, ALinkDeepDownToTheTopOfTheWalkEndsThere) {
  // The current directory is the top of the walk; a link three levels down
  // leads back to it.
  Tree tree({"a.ps", "x/y/z/b.ps"}, {{"x/y/z/top", "../../.."}});
  RunResult result = tree.sandbox.run({"-s", "-gs", "*.ps", "*.png"});
  EXPECT_EQ(result.output,
            kTopStart + converted("a", "a") + kTopDone + enter("x/") +
                "No any .ps file is found!\n" + enter("x/y/") + "No any .ps file is found!\n" +
                enter("x/y/z/") + converted("x/y/z/b", "x/y/z/b") + filesDone("x/y/z/") +
                alreadyWalked("x/y/z/top/") + leave("x/y/z/") + kAllSubdirectories + leave("x/y/") +
                kAllSubdirectories + leave("x/") + kAllSubdirectories);
  EXPECT_EQ(tree.sandbox.calls().size(), 2u);
}

TEST(LinkCycles, TheOutputDirectoryInsideTheInputTreeIsNotWalked) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> args;
    std::string output;
    std::vector<std::string> outputEntries;  // below in/out
  } cases[] = {
      {"PostScript to PostScript: walking in/out/ would convert its outputs again into "
       "in/out/out/, and so on as deep as paths reach",
       {}, {"-s", "-gs", "in/*.ps", "in/out/*.ps"},
       kTopStart + converted("in/a", "in/out/a", "ps", "pswrite") + kTopDone +
           "Warning: Subdirectory in/out/ is passed over: it is the output directory!\n",
       {"a.ps"}},
      {"reached through a link, it is the same directory",
       {{"in/mirror", "out"}}, {"-s", "-gs", "in/*.ps", "in/out/*.ps"},
       kTopStart + converted("in/a", "in/out/a", "ps", "pswrite") + kTopDone +
           "Warning: Subdirectory in/mirror/ is passed over: it is the output directory!\n"
           "Warning: Subdirectory in/out/ is passed over: it is the output directory!\n",
       {"a.ps"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Tree tree({"in/a.ps"}, {});
    makeDirectories(tree.sandbox.at("in/out"));
    for (const auto& link : c.links) {
      fs::create_directory_symlink(link.second, tree.sandbox.at(link.first));
    }
    RunResult result = tree.sandbox.run(c.args);
    EXPECT_EQ(result.output, c.output) << c.why;
    EXPECT_EQ(tree.entriesBelow("in/out"), c.outputEntries) << c.why;
  }
}

#endif  // _WIN32
