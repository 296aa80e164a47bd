// SPDX-License-Identifier: Apache-2.0
// Directory batches run end to end: the progress lines of each pass in
// order, what the converter was given, the skip test, recursion into
// subdirectories, failure counts in the closing lines, and paths too long
// to handle. Expected texts are written with "/" and turned into the
// host's form.
#include <gtest/gtest.h>

#include "engines/converter-names.h"
#include "host/platform.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace {

// Expected echo lines carry this constant as it stands. The name the fake is installed and logged
// under goes through converterName() first, so use ghostscriptName() with the sandbox and GS in
// texts.
const std::string GS = kGhostscriptFileName;

// The name the fake Ghostscript is installed and logs under.
std::string ghostscriptName() { return converterName(kGhostscriptFileName); }

// A sandbox with the fake Ghostscript, the given input files (one page
// each) and the given directories, all named with "/" below the work
// directory.
struct Tree {
  // Tests reach through this member for what Tree does not wrap: environment variables, files with
  // content of their own, and paths to look at after a run.
  Sandbox sandbox;
  // Directories come first, then the files, each with its parent directories. A directory may be
  // named like an input or an output (in/x.ps, out/b.png) to put one where a file is expected.
  // Files below out/ get the same content as inputs and serve as outputs made before the run.
  Tree(const std::vector<std::string>& files, const std::vector<std::string>& directories = {}) {
    sandbox.addConverter(ghostscriptName());
    for (const std::string& directory : directories) makeDirectories(sandbox.at(directory));
    for (const std::string& file : files) {
      std::string path = sandbox.at(file);
      std::string::size_type separator = path.rfind(kDirSeparator);
      // For in/sub/c.ps this makes in/sub. It needs a separator in the path: with npos, substr
      // would return the whole path and a directory would take the file's name. The work directory
      // in front provides one even for a bare a.ps.
      makeDirectories(path.substr(0, separator));
      writeFile(path, kOnePage);
    }
  }
  // Runs brovanta with args, each given with "/".
  RunResult run(std::vector<std::string> args) {
    // The vector is a copy, so a case table that passes its args keeps them in the "/" form.
    for (std::string& arg : args) arg = nativePath(arg);
    return sandbox.run(args);
  }
  // The input paths the converter was given, in order, with "/".
  std::vector<std::string> convertedInputs() const {
    std::vector<std::string> inputs;
    for (const FakeCall& call : sandbox.calls()) {
      // Ghostscript is given its input as the last argument. A call logged without arguments
      // yields an empty text rather than being dropped, so the size of the result still equals the
      // number of converter calls.
      std::string input = call.args.empty() ? std::string() : call.args.back();
      for (char& c : input) {
        if (c == kDirSeparator) c = '/';
      }
      inputs.push_back(input);
    }
    return inputs;
  }
};

// The echo and completion lines of one file converted by Ghostscript to PNG.
std::string converted(const std::string& input, const std::string& output) {
  // Of the two quotes before the dots, the first closes the input name and the second closes the
  // one opened right after ">>>", which encloses the whole command. This fits only conversions
  // whose output name carries no page number; a document of several pages is echoed with a field
  // such as %01d and has to be spelled out.
  return ">>>\"" + GS + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m \"-sOutputFile=" + output +
         "\" \"" + input + "\"\"...\n<<<" + input + " => " + output + " has been finished.\n";
}

// The same for a file whose output could not be written.
std::string nothingWritten(const std::string& input, const std::string& output) {
  std::string lines = converted(input, output);
  // The cut at "<<<" keeps the echo line with its line break and drops the success line, which the
  // failure line then replaces. Neither name may hold "<<<" itself.
  return lines.substr(0, lines.find("<<<")) + "<<<" + input + " => " + output +
         " has failed: no output was written!\n";
}

}  // namespace

// One file is converted, one is skipped and one lies in a subdirectory whose output directory does
// not exist yet. Only out/ is there beforehand, so out/sub/ has to come from the run.
TEST(Batch, ConvertsSkipsAndMirrorsASubdirectoryLineForLine) {
  Tree tree({"in/a.ps", "in/b.ps", "in/sub/c.ps"}, {"out"});
  // This content differs from the page Tree writes for its files, so the check at the end can tell
  // an output left alone from one written again.
  writeFile(tree.sandbox.at("out/b.png"), "made before");
  RunResult result = tree.run({"-s", "-gs", "in/*.ps", "out/*.png"});
  EXPECT_EQ(result.output,
            nativePath(">>>>>>Processing .ps files in current directory...\n"
                       ">>>\"" +
                       GS +
                       " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m "
                       "\"-sOutputFile=out/a.png\" \"in/a.ps\"\"...\n"
                       "<<<in/a.ps => out/a.png has been finished.\n"
                       "File in/b.ps exists and is skipped...\n"
                       "All .ps files in current directory have been converted successfully!\n"
                       ">>>>>>Processing .ps files in subdirectory in/sub/...\n"
                       ">>>>>>Processing .ps files in directory in/sub/...\n"
                       ">>>\"" +
                       GS +
                       " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m "
                       "\"-sOutputFile=out/sub/c.png\" \"in/sub/c.ps\"\"...\n"
                       "<<<in/sub/c.ps => out/sub/c.png has been finished.\n"
                       "All .ps files in directory in/sub/ have been converted successfully!\n"
                       "<<<<<<All .ps files in subdirectory in/sub/ have been "
                       "convertedsuccessfully!\n"
                       "All .ps files in all subdirectories have been converted successfully!\n"));
  EXPECT_EQ(result.exitStatus, 0);
  // b.ps must be missing here: its skip line alone would not show that no converter was started
  // for it.
  EXPECT_EQ(tree.convertedInputs(), (std::vector<std::string>{"in/a.ps", "in/sub/c.ps"}));
  EXPECT_EQ(readFile(tree.sandbox.at("out/b.png")), "made before");
  EXPECT_TRUE(pathExists(tree.sandbox.at("out/sub/c.png")));
}

// Each directory's own files come before its subdirectories, and its leave line comes only after
// everything below it. The "all subdirectories" line closes a level that has subdirectories, so d,
// which has none, gets no such line. It appears four times: for c, b and a on the way back up, and
// once for the top after in/e/.
TEST(Batch, NestedTreesAreTakenDepthFirstWithAClosingLineAtEachLevel) {
  Tree tree({"in/a/1.ps", "in/a/b/2.ps", "in/a/b/c/3.ps", "in/a/b/c/d/4.ps", "in/e/5.ps"});
  RunResult result = tree.run({"-s", "-gs", "in/*.ps", "out/*.png"});
  EXPECT_EQ(
      result.output,
      nativePath(kTopStart + kNoFile + enter("in/a/") + converted("in/a/1.ps", "out/a/1.png") +
                 filesDone("in/a/") + enter("in/a/b/") + converted("in/a/b/2.ps", "out/a/b/2.png") +
                 filesDone("in/a/b/") + enter("in/a/b/c/") +
                 converted("in/a/b/c/3.ps", "out/a/b/c/3.png") + filesDone("in/a/b/c/") +
                 enter("in/a/b/c/d/") + converted("in/a/b/c/d/4.ps", "out/a/b/c/d/4.png") +
                 filesDone("in/a/b/c/d/") + leave("in/a/b/c/d/") + kAllSubdirectories +
                 leave("in/a/b/c/") + kAllSubdirectories + leave("in/a/b/") + kAllSubdirectories +
                 leave("in/a/") + enter("in/e/") + converted("in/e/5.ps", "out/e/5.png") +
                 filesDone("in/e/") + leave("in/e/") + kAllSubdirectories));
  // No output directory exists at the start, so this deepest file shows that out/ and the four
  // levels below it were all made.
  EXPECT_TRUE(pathExists(tree.sandbox.at("out/a/b/c/d/4.png")));
}

TEST(Batch, OutputLevelsWithoutFilesOfTheirOwnAreMadeForTheFilesBelowThem) {
  // Files only in leaf folders: in/2024/ holds no .ps file, yet out/2024/
  // is made for out/2024/jan/. in/2023/ holds none anywhere below it and
  // gets no output directory.
  Tree tree({"in/2024/jan/a.ps", "in/2024/mar/b.ps", "in/2024/note.txt", "in/2023/q/c.txt"});
  RunResult result = tree.run({"-s", "-gs", "in/*.ps", "out/*.png"});
  // A level without a matching file prints kNoFile where the filesDone line would stand, but it is
  // still entered and left, and it counts as a success in the lines above it.
  EXPECT_EQ(result.output,
            nativePath(kTopStart + kNoFile + enter("in/2023/") + kNoFile + enter("in/2023/q/") +
                       kNoFile + leave("in/2023/q/") + kAllSubdirectories + leave("in/2023/") +
                       enter("in/2024/") + kNoFile + enter("in/2024/jan/") +
                       converted("in/2024/jan/a.ps", "out/2024/jan/a.png") +
                       filesDone("in/2024/jan/") + leave("in/2024/jan/") + enter("in/2024/mar/") +
                       converted("in/2024/mar/b.ps", "out/2024/mar/b.png") +
                       filesDone("in/2024/mar/") + leave("in/2024/mar/") + kAllSubdirectories +
                       leave("in/2024/") + kAllSubdirectories));
  EXPECT_TRUE(pathExists(tree.sandbox.at("out/2024/jan/a.png")));
  EXPECT_TRUE(pathExists(tree.sandbox.at("out/2024/mar/b.png")));
  EXPECT_FALSE(pathExists(tree.sandbox.at("out/2023")));
}

TEST(Batch, OnlyLevelsInsideTheOutputDirectoryAreMade) {
  // The run's own output directory is made one level only, so a mistyped
  // path grows no tree: none/ is missing, so none/out/ and everything
  // below it fail, each with its message, and nothing is created.
  Tree tree({"in/x/y/z.ps"});
  RunResult result = tree.run({"-s", "-gs", "in/*.ps", "none/out/*.png"});
  // The single failure of z.ps is repeated in five closing lines: the files of in/x/y/, that
  // subdirectory as a whole, all subdirectories of in/x/, in/x/ as a whole, and all subdirectories
  // of the top.
  const std::string oneFailed = " have been processed, but 1 conversion(s) failed!\n";
  // The message about the parent path ends without a line break, so the next text follows on the
  // same line. It comes once for none/out/ at the start and once for none/out/x/ when z.ps needs
  // its directory; in/x/ has no file of its own and asks for none. The converter is started all
  // the same, and the failure shows in the output it could not write.
  EXPECT_EQ(result.output,
            nativePath("The parent path of output directory none/out/ does not exists!" +
                       kTopStart + kNoFile + enter("in/x/") + kNoFile + enter("in/x/y/") +
                       "The parent path of output directory none/out/x/ does not exists!" +
                       nothingWritten("in/x/y/z.ps", "none/out/x/y/z.png") +
                       "All .ps files in directory in/x/y/" + oneFailed +
                       "<<<<<<All .ps files in subdirectory in/x/y/" + oneFailed +
                       "All .ps files in all subdirectories" + oneFailed +
                       "<<<<<<All .ps files in subdirectory in/x/" + oneFailed +
                       "All .ps files in all subdirectories" + oneFailed));
  EXPECT_FALSE(pathExists(tree.sandbox.at("none")));
}

TEST(Batch, EdgeCasesOfOnePass) {
  // clang-format off
  struct Case {
    // Printed when a check fails, as the loop runs all cases from the same lines of code.
    const char* why;
    std::vector<std::string> files;        // inputs, and outputs made before
    std::vector<std::string> directories;
    std::vector<std::string> args;
    // Written with "/" and turned into the host's form only when it is compared.
    std::string output;
    // Cases that end well leave this out. It is 1 when a conversion failed, when a file was
    // refused, or when the input directory cannot be listed, even though no conversion was tried
    // there.
    int status = 0;
  } cases[] = {
      {"no matching file: no closing line, and no subdirectory pass without -s",
       {"in/a.eps", "in/sub/b.ps"}, {}, {"-gs", "in/*.ps", "out/*.png"},
       kTopStart + kNoFile},
      {"no matching file at the top: its subdirectories are still processed",
       {"in/sub/b.ps"}, {}, {"-s", "-gs", "in/*.ps", "out/*.png"},
       kTopStart + kNoFile + enter("in/sub/") + converted("in/sub/b.ps", "out/sub/b.png") +
           filesDone("in/sub/") + leave("in/sub/") + kAllSubdirectories},
      {"a missing input directory cannot be listed at all",
       {}, {}, {"-s", "-gs", "missing/*.ps", "out/*.png"},
       kTopStart + kNoFile + "Failed to find subdirectories in missing/!\n", 1},
      {"an existing output is skipped; a directory of that name is refused",
       {"in/a.ps", "in/b.ps", "in/c.ps", "out/a.png"}, {"out/b.png"}, {"-gs", "in/*.ps", "out/*.png"},
       kTopStart + "File in/a.ps exists and is skipped...\n"
           "Error: File in/b.ps is not converted: out/b.png is a directory!\n" +
           converted("in/c.ps", "out/c.png") +
           "All .ps files in current directory have been processed, but 1 conversion(s) "
           "failed!\n",
       1},
      {"-overwrite converts what exists",
       {"in/a.ps"}, {}, {"-overwrite", "-gs", "in/*.ps", "out/*.png"},
       kTopStart + converted("in/a.ps", "out/a.png") + kTopDone},
      {"only the last dot ends the base name",
       {"in/a.b.ps"}, {}, {"-gs", "in/*.ps", "out/*.png"},
       kTopStart + converted("in/a.b.ps", "out/a.b.png") + kTopDone},
      {"a directory named like an input is no file, but it was listed",
       {}, {"in/x.ps"}, {"-gs", "in/*.ps", "out/*.png"},
       kTopStart + kTopDone},
      {"with -s that directory is entered",
       {"in/x.ps/y.ps"}, {}, {"-s", "-gs", "in/*.ps", "out/*.png"},
       kTopStart + kTopDone + enter("in/x.ps/") + converted("in/x.ps/y.ps", "out/x.ps/y.png") +
           filesDone("in/x.ps/") + leave("in/x.ps/") + kAllSubdirectories},
      {"the current directory: empty directory texts, subdirectories named bare",
       {"a.ps", "sub/b.ps"}, {}, {"-s", "-gs", "*.ps", "*.png"},
       kTopStart + converted("a.ps", "a.png") + kTopDone + enter("sub/") +
           converted("sub/b.ps", "sub/b.png") + filesDone("sub/") + leave("sub/") +
           kAllSubdirectories},
      {"an output directory that program entry could not make is tried again",
       {"in/a.ps"}, {}, {"-gs", "in/*.ps", "none/out/*.png"},
       "The parent path of output directory none/out/ does not exists!" + kTopStart +
           "The parent path of output directory none/out/ does not exists!" +
           nothingWritten("in/a.ps", "none/out/a.png") +
           "All .ps files in current directory have been processed, but 1 conversion(s) "
           "failed!\n",
       1},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new tree for each case keeps the outputs of one from being skipped as existing in the
    // next.
    Tree tree(c.files, c.directories);
    RunResult result = tree.run(c.args);
    EXPECT_EQ(result.output, nativePath(c.output)) << c.why;
    EXPECT_EQ(result.exitStatus, c.status) << c.why;
  }
}

TEST(Batch, TheSkipTestRespectsCaseAndNeverTakesAnotherInputsPageForAnOutput) {
  // Enough existing outputs that a rerun looks up the output directory
  // once, then m.ps (two pages) makes m1.png and m2.png, the output name
  // of the later m1.ps, which is therefore neither skipped nor converted.
  // C.png is not c.ps's output where names keep their case.
  std::vector<std::string> files;
  // The expected text grows along with the file list. This works because the names are created in
  // the order in which the batch takes them: a0 to a9, b0 to b9, then c, m and m1.
  std::string expected = kTopStart;
  for (char c = 'a'; c <= 'b'; ++c) {
    for (int i = 0; i < 10; ++i) {
      const std::string name = std::string(1, c) + std::to_string(i);
      files.push_back("in/" + name + ".ps");
      files.push_back("out/" + name + ".png");
      expected += "File in/" + name + ".ps exists and is skipped...\n";
    }
  }
  // Where case is ignored, C.png is the output of c.ps and the file is skipped; elsewhere it is
  // another file and c.ps is converted. The line added to the expected text after the run depends
  // on kFoldCase for this reason.
  files.insert(files.end(), {"in/c.ps", "out/C.png", "in/m.ps", "in/m1.ps"});
  Tree tree(files);
  // Replaces the one-page content from Tree. Two declared pages give the output name a page number
  // of one digit, m%01d.png, hence m1.png and m2.png.
  writeFile(tree.sandbox.at("in/m.ps"), "%!PS-Adobe-3.0\n%%Pages: 2\n");
  // The fake has to write as many pages as m.ps declares, so that out/m1.png really exists when
  // m1.ps has its turn. An existence test alone would then report m1.ps as skipped; the expected
  // line refuses it and counts it as a failure.
  tree.sandbox.setEnv("FAKECONV_PAGES", "2");
  RunResult result = tree.run({"-gs", "in/*.ps", "out/*.png"});
  expected +=
      kFoldCase ? "File in/c.ps exists and is skipped...\n" : converted("in/c.ps", "out/c.png");
  expected += ">>>\"" + GS +
              " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m "
              "\"-sOutputFile=out/m%01d.png\" \"in/m.ps\"\"...\n"
              "<<<in/m.ps => out/m.png has been finished.\n"
              "Error: File in/m1.ps is not converted: its output names overlap those of "
              "in/m.ps!\n"
              "All .ps files in current directory have been processed, but 1 conversion(s) "
              "failed!\n";
  EXPECT_EQ(result.output, nativePath(expected));
}

// A failure counts in the directory it happened in and in each scope around it. The one in
// in/sub/deep/ shows up in the lines of deep, of sub and of all subdirectories, while the one in
// in/b.ps appears only in the line of the top directory. The last line therefore says 1 and not 2.
TEST(Batch, ClosingLinesCountTheFailuresOfTheirScope) {
  // Every b.ps fails: one in the top directory, one two levels down.
  Tree tree({"in/a.ps", "in/b.ps", "in/sub/c.ps", "in/sub/deep/b.ps", "in/sub/deep/d.ps",
             "in/zed/e.ps"});
  tree.sandbox.setEnv("FAKECONV_EXIT", "3");
  // Limits the exit code above to inputs named b.ps, of which the tree has two; the other four
  // convert normally.
  tree.sandbox.setEnv("FAKECONV_FAIL_ON", "b.ps");
  RunResult result = tree.run({"-s", "-gs", "in/*.ps", "out/*.png"});
  // Same cut as in nothingWritten(), with the line for a converter that ended with an exit code of
  // its own.
  auto failed = [](const std::string& input, const std::string& output) {
    std::string lines = converted(input, output);
    return lines.substr(0, lines.find("<<<")) + "<<<" + input + " => " + output +
           " has failed with exit code 3!\n";
  };
  EXPECT_EQ(result.output,
            nativePath(kTopStart + converted("in/a.ps", "out/a.png") +
                       failed("in/b.ps", "out/b.png") +
                       "All .ps files in current directory have been processed, but 1 "
                       "conversion(s) failed!\n" +
                       enter("in/sub/") + converted("in/sub/c.ps", "out/sub/c.png") +
                       filesDone("in/sub/") + enter("in/sub/deep/") +
                       failed("in/sub/deep/b.ps", "out/sub/deep/b.png") +
                       converted("in/sub/deep/d.ps", "out/sub/deep/d.png") +
                       "All .ps files in directory in/sub/deep/ have been processed, but 1 "
                       "conversion(s) failed!\n"
                       "<<<<<<All .ps files in subdirectory in/sub/deep/ have been processed, "
                       "but 1 conversion(s) failed!\n"
                       "All .ps files in all subdirectories have been processed, but 1 "
                       "conversion(s) failed!\n"
                       "<<<<<<All .ps files in subdirectory in/sub/ have been processed, but 1 "
                       "conversion(s) failed!\n" +
                       enter("in/zed/") + converted("in/zed/e.ps", "out/zed/e.png") +
                       filesDone("in/zed/") + leave("in/zed/") +
                       "All .ps files in all subdirectories have been processed, but 1 "
                       "conversion(s) failed!\n"));
  // Six inputs and six calls: neither failure stops the batch.
  EXPECT_EQ(tree.convertedInputs().size(), 6u);
}

// -brief shows the lines of the files that failed or were refused, and the
// run's closing lines; nothing of the files skipped or finished, nor of the
// directories where nothing failed.
TEST(Batch, BriefShowsOnlyFailuresAndRefusalsAndTheClosingLines) {
  const std::string failedC = nothingWritten("in/c.ps", "out/c.png");
  const std::string refusedD = "Error: File in/d.ps is not converted: out/d.png is a directory!\n";
  const std::string topFailed =
      "All .ps files in current directory have been processed, but 2 conversion(s) failed!\n";
  // The start line, the lines of a.ps and b.ps and everything about in/sub/ are gone. The last
  // line still reports success, since it covers the subdirectories only and both failures lie in
  // the top directory.
  const std::string brief = failedC + refusedD + topFailed + kAllSubdirectories;
  // clang-format off
  struct Case {
    std::vector<std::string> options;
    std::string output;
  } cases[] = {
      {{},
       kTopStart + converted("in/a.ps", "out/a.png") + "File in/b.ps exists and is skipped...\n" +
           failedC + refusedD + topFailed + enter("in/sub/") +
           converted("in/sub/e.ps", "out/sub/e.png") + filesDone("in/sub/") + leave("in/sub/") +
           kAllSubdirectories},
      {{"-brief"}, brief},
      {{"-BRIEF"}, brief},
      // Conversions side by side: their lines wait for their end too.
      {{"-brief", "-jobs=2"}, brief},
  };
  // clang-format on
  for (const Case& c : cases) {
    // One file for each outcome: a.ps converts, b.ps finds its output, c.ps gets no output from
    // the converter, d.ps meets a directory at its output name, and e.ps converts in a
    // subdirectory.
    Tree tree({"in/a.ps", "in/b.ps", "in/c.ps", "in/d.ps", "in/sub/e.ps", "out/b.png"},
              {"out/d.png"});
    // Together with the next line this makes the fake write nothing for c.ps only, which yields
    // the "no output was written" line and not one with an exit code.
    tree.sandbox.setEnv("FAKECONV_NOWRITE", "1");
    tree.sandbox.setEnv("FAKECONV_FAIL_ON", "c.ps");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-s", "-gs", "in/*.ps", "out/*.png"});
    RunResult result = tree.run(args);
    EXPECT_EQ(result.output, nativePath(c.output)) << testing::PrintToString(c.options);
    // The option changes what is shown, not the result: the status is 1 in each case, and e.ps is
    // converted even where no line mentions it.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(pathExists(tree.sandbox.at("out/sub/e.png")));
  }
}

// Where names are matched with case respected, a pattern that matches
// nothing says which files it missed only for their letter case; the
// matching itself stays.
TEST(Batch, APatternMissingFilesOnlyForTheirCaseSaysSo) {
  // On such a host IMG_1.PS matches *.ps and would be converted, so there is nothing to note.
  if (kFoldCase) GTEST_SKIP() << "this host matches names without regard to case";
  const std::string note = "Note: ";
  const std::string why = "; names are matched with case respected here, so they are not taken.\n";
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"several: the first listed is named",
       {"in/IMG_2.PS", "in/IMG_1.PS", "in/other.eps"}, {}, {"in/*.ps"},
       kTopStart + kNoFile + note + "2 file(s) would match *.ps but for letter case "
           "(in/IMG_1.PS ...)" + why},
      {"one",
       {"in/x.Ps"}, {}, {"in/*.ps"},
       kTopStart + kNoFile + note + "1 file(s) would match *.ps but for letter case (in/x.Ps)" +
           why},
      {"the name part counts too",
       {"in/A1.PS", "in/B1.PS"}, {}, {"in/a*.ps"},
       kTopStart + kNoFile + note + "1 file(s) would match a*.ps but for letter case "
           "(in/A1.PS)" + why},
      {"a directory is no input",
       {}, {"in/D.PS"}, {"in/*.ps"},
       kTopStart + kNoFile},
      {"a subdirectory's pass says it too",
       {"in/a.ps", "in/sub/C.PS"}, {}, {"-s", "in/*.ps"},
       kTopStart + converted("in/a.ps", "out/a.png") + kTopDone + enter("in/sub/") + kNoFile +
           note + "1 file(s) would match *.ps but for letter case (in/sub/C.PS)" + why +
           leave("in/sub/") + kAllSubdirectories},
      {"-brief keeps it",
       {"in/E.PS"}, {}, {"-brief", "in/*.ps"},
       kNoFile + note + "1 file(s) would match *.ps but for letter case (in/E.PS)" + why},
  };
  // clang-format on
  for (const Case& c : cases) {
    Tree tree(c.files, c.directories);
    std::vector<std::string> args = c.args;
    // The cases hold only what differs, extra options and the input pattern; the engine goes in
    // front and the output pattern at the end.
    args.insert(args.begin(), "-gs");
    args.push_back("out/*.png");
    RunResult result = tree.run(args);
    EXPECT_EQ(result.output, nativePath(c.output)) << c.why;
    // Files missed for their letter case are a note, not a failure, so the status stays 0.
    EXPECT_EQ(result.exitStatus, 0) << c.why;
    // Only in/a.ps is taken.
    EXPECT_EQ(tree.convertedInputs().size(), pathExists(tree.sandbox.at("in/a.ps")) ? 1u : 0u)
        << c.why;
  }
}

TEST(Batch, PathsOverTheLimitArePassedOverAndCounted) {
  // "./" repeated makes a directory text of any length that the host still
  // resolves, so no real tree that deep is needed. Each text leaves 15 or
  // 16 characters below the limit.
  auto directoryNear = [](const std::string& last) {
    // Each step adds two characters, and the loop stops when another would pass the limit less 15.
    // The text then ends 15 or 16 characters short of the limit, depending on whether the lengths
    // are odd or even. Names of up to 15 characters fit after it in both cases, and names of 17 or
    // more in neither.
    std::string text;
    while (text.size() + 2 + last.size() <= kMaxPathLength - 15) text += "./";
    return text + last;
  };
  const std::string tooLong =
      " is longer than " + std::to_string(kMaxPathLength) + " characters and is passed over!\n";
  // With "q.ps" or ".png" after it this makes 20 characters, and with "/" as a directory 17, all
  // more than the 16 that may be left. "s/t.ps" with its 6 and "z.png" with its 5 fit.
  const std::string longName = "abcdefghijklmnop";  // 16 characters

  {
    // a.ps and s/t.ps fit after the input directory; the long file name
    // and the long subdirectory do not.
    const std::string in = directoryNear("in/");
    Tree tree({"in/a.ps", "in/" + longName + "q.ps", "in/s/t.ps", "in/" + longName + "/u.ps"});
    RunResult result = tree.run({"-s", "-gs", in + "*.ps", "out/*.png"});
    // The two paths passed over count in different scopes: the file in the closing line of the top
    // directory, the subdirectory as one failure in the line of all subdirectories. u.ps inside
    // that subdirectory is never reached and gets no line.
    EXPECT_EQ(result.output,
              nativePath(kTopStart + converted(in + "a.ps", "out/a.png") + "Error: The path " + in +
                         longName + "q.ps" + tooLong +
                         "All .ps files in current directory have been processed, but 1 "
                         "conversion(s) failed!\n" +
                         "Error: The path " + in + longName + "/" + tooLong + enter(in + "s/") +
                         converted(in + "s/t.ps", "out/s/t.png") + filesDone(in + "s/") +
                         leave(in + "s/") +
                         "All .ps files in all subdirectories have been processed, but 1 "
                         "conversion(s) failed!\n"));
    EXPECT_EQ(tree.convertedInputs().size(), 2u);
  }
  {
    // The long output name does not fit after the output directory: its
    // input is passed over and the next file goes on.
    const std::string out = directoryNear("out/");
    Tree tree({"in/" + longName + ".ps", "in/z.ps"});
    RunResult result = tree.run({"-gs", "in/*.ps", out + "*.png"});
    EXPECT_EQ(result.output,
              nativePath(kTopStart + "Error: The path " + out + longName + ".png" + tooLong +
                         converted("in/z.ps", out + "z.png") +
                         "All .ps files in current directory have been processed, but 1 "
                         "conversion(s) failed!\n"));
    // The short path leads to the same file, as the repeated "./" in the output text changes
    // nothing about where it points.
    EXPECT_TRUE(pathExists(tree.sandbox.at("out/z.png")));
  }
}

TEST(Batch, ARerunSkipsOutputsThatCarryOtherNames) {
  // Page-numbered pages and the renamed gz-EPS file are found under the
  // names the converter gives them, so a rerun does not convert again.
  // clang-format off
  struct Case {
    const char* why;
    const char* input;
    const char* content;
    std::vector<std::string> args;
    const char* converter;
    const char* pages;  // FAKECONV_PAGES of the first run
  } cases[] = {
      {"12 declared pages: out/a01.png ... out/a12.png", "a.ps",
       "%!PS\n%%Pages: 12\n", {"a.ps", "out/*.png"}, "gs", "12"},
      {"no declared count: out/a1.png ...", "a.pdf", "%PDF-1.4\n", {"a.pdf", "out/*.jpg"}, "gs",
       "2"},
      {"EPS to gz-EPS: out/a.gz.eps", "a.eps", "%!PS", {"a.eps", "out/*.gzeps"}, "pacomp", "1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    std::string converter = c.converter;
    // "gs" in the table means whatever name the fake Ghostscript has on this host; other names are
    // installed as they are written.
    if (converter == "gs") converter = ghostscriptName();
    sandbox.addConverter(converter);
    sandbox.setEnv("FAKECONV_PAGES", c.pages);
    writeFile(sandbox.at(c.input), c.content);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(nativePath(arg));
    RunResult first = sandbox.run(args);
    // ASSERT ends the whole test here, later cases included: unless the first run converted
    // exactly once, the count after the second says nothing about skipping.
    ASSERT_EQ(sandbox.calls().size(), 1u) << c.why << "\n" << first.output;
    RunResult second = sandbox.run(args);
    // The call log runs on across both runs, so a count that is still 1 means the rerun started no
    // converter.
    EXPECT_EQ(sandbox.calls().size(), 1u) << c.why << "\n" << second.output;
    EXPECT_NE(second.output.find("File " + std::string(c.input) + " exists and is skipped...\n"),
              std::string::npos)
        << c.why << "\n"
        << second.output;
  }
}

TEST(Batch, TheSkipTestLooksForTheOutputsOfEachInputItself) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;  // path, content
    std::vector<std::string> args;
    const char* converter;
    std::vector<std::string> converted;  // the inputs converted, in order
  } cases[] = {
      {"n9.ps writes its page 9 as n99.png, which is no page of n99.ps",
       {{"in/n9.ps", "%!PS\n%%Pages: 9\n"}, {"in/n99.ps", "%!PS\n%%Pages: 99\n"}},
       {"-gs", "in/*.ps", "out/*.png"}, kGhostscriptFileName, {"in/n9.ps", "in/n99.ps"}},
      {"a document that grew from one page to three",
       {{"in/a.ps", "%!PS\n%%Pages: 3\n"}, {"out/a.png", "page"}},
       {"-gs", "in/*.ps", "out/*.png"}, kGhostscriptFileName, {"in/a.ps"}},
      {"its first page alone is not the whole document",
       {{"in/a.ps", "%!PS\n%%Pages: 3\n"}, {"out/a1.png", "page"}},
       {"-gs", "in/*.ps", "out/*.png"}, kGhostscriptFileName, {"in/a.ps"}},
      {"ImageMagick's first scene is its output",
       {{"in/a.gif", "gif"}, {"out/a-0.png", "scene"}, {"in/b.gif", "gif"}},
       {"-im", "in/*.gif", "out/*.png"}, kImageMagickFileName, {"in/b.gif"}},
      {"an empty file is no output, as a name nor as the first scene",
       {{"in/a.gif", "gif"}, {"out/a.png", ""}, {"in/b.gif", "gif"}, {"out/b-0.png", ""}},
       {"-im", "in/*.gif", "out/*.png"}, kImageMagickFileName, {"in/a.gif", "in/b.gif"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(c.converter));
    makeDirectories(sandbox.at("in"));
    makeDirectories(sandbox.at("out"));
    // The files are written in table order into in/ and out/, which have to exist by now.
    for (const auto& file : c.files) writeFile(sandbox.at(file.first), file.second);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(nativePath(arg));
    RunResult result = sandbox.run(args);
    std::vector<std::string> inputs;
    // Ghostscript takes its input last, ImageMagick before the output.
    const bool inputLast = std::string(c.converter) == kGhostscriptFileName;
    for (const FakeCall& call : sandbox.calls()) {
      // Counted from the end because the options before the input differ between the engines: the
      // last argument for Ghostscript, the last but one for ImageMagick, whose output follows its
      // input.
      inputs.push_back(call.args[call.args.size() - (inputLast ? 1 : 2)]);
    }
    std::vector<std::string> expected;
    for (const std::string& input : c.converted) expected.push_back(nativePath(input));
    EXPECT_EQ(inputs, expected) << c.why << "\n" << result.output;
    // Every conversion finished, and a rerun converts nothing.
    EXPECT_EQ(result.output.find("has failed"), std::string::npos) << c.why << "\n"
                                                                   << result.output;
    sandbox.run(args);
    // The log still holds the calls of the first run, so an unchanged total shows that the rerun
    // accepted each output, those just written and those that were there before.
    EXPECT_EQ(sandbox.calls().size(), c.converted.size()) << c.why;
  }
}
