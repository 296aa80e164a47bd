// SPDX-License-Identifier: Apache-2.0
// Pages chosen by the handed-on options, on the command line or in an
// argument file: the conversion expects the pages Ghostscript writes of
// them, numbered from 1, keeps the document in one process and does not
// group PostScript with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "jobs/output-record.h"
#include "support/real-converters.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

// Each page gets its own %%Page comment and showpage besides the count in the header, so the text
// is also a real document: with 3, a Ghostscript that runs it shows three pages. No %%EOF is
// written; the test with the real Ghostscript adds it.
std::string declaring(int pages) {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  for (int page = 1; page <= pages; ++page) {
    text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\nshowpage\n";
  }
  return text;
}

// The names of the files in directory, the record left out.
std::set<std::string> written(const std::string& directory) {
  std::set<std::string> names = entries(directory);
  // The record lies beside the outputs and would make the set differ from the one pages() builds.
  // Erasing a name that is absent does nothing, so a directory without a record works too.
  names.erase(kRecordName);
  return names;
}

// name1.png ... nameN.png, padded to the digits of count.
std::set<std::string> pages(const std::string& name, int count) {
  std::set<std::string> names;
  // The width comes from the highest number: a count of 29 gives 2, so page 3 becomes "03", while
  // a count of 2 gives 1 and no padding. Since page never exceeds count, the subtraction below
  // cannot wrap around.
  const int width = static_cast<int>(std::to_string(count).size());
  for (int page = 1; page <= count; ++page) {
    std::string number = std::to_string(page);
    number.insert(0, static_cast<std::size_t>(width) - number.size(), '0');
    names.insert(name + number + ".png");
  }
  return names;
}

}  // namespace

TEST(PageSelection, ChosenPagesAreThePagesExpectedAndSkippedOnARerun) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int declared;
    // An empty set means that nothing but the record may lie in the output directory.
    std::set<std::string> outputs;
    int status;
  };
  // Outputs are numbered from 1, whatever page they come from: pages 2 and 3 of 3 become doc1.png
  // and doc2.png. Of 30 pages, 29 remain, so the names run from doc01.png to doc29.png; a single
  // chosen page gets no number at all.
  const Case cases[] = {
      {"from the second page", {"-dFirstPage=2"}, 3, pages("doc", 2), 0},
      {"one page, under the plain name", {"-dFirstPage=2", "-dLastPage=2"}, 3, {"doc.png"}, 0},
      {"one process on several places", {"-jobs=3", "-dFirstPage=2"}, 30, pages("doc", 29), 0},
      {"none of its pages", {"-dFirstPage=5"}, 3, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    writeFile(sandbox.at("doc.ps"), declaring(c.declared));
    std::vector<std::string> args = {"-gs"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("doc.ps");
    args.push_back(nativePath("out/*.png"));
    const RunResult result = sandbox.run(args);
    EXPECT_EQ(result.exitStatus, c.status) << result.output;
    EXPECT_EQ(written(sandbox.at("out")), c.outputs) << result.output;
    // One call also holds for 30 pages with -jobs=3: a document whose pages were chosen is not cut
    // into ranges. The choice that matches no page reaches the converter as well and fails only
    // then.
    EXPECT_EQ(sandbox.calls().size(), 1u) << result.output;
    // A failed case has no finished output that a second run could skip.
    if (c.status != 0) continue;
    // The pages it chose are its finished output.
    const RunResult again = sandbox.run(args);
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_NE(again.output.find("File doc.ps exists and is skipped...\n"), std::string::npos)
        << again.output;
    // The calls of both runs add up in the same sandbox, so a count still at 1 proves that the
    // rerun started no converter.
    EXPECT_EQ(sandbox.calls().size(), 1u) << again.output;
  }
}

TEST(PageSelection, ChosenPagesAreNotGroupedButOfPdfWhenWorkedOut) {
  struct Case {
    const char* type;
    const char* choice;
    const char* start;  // what the inputs begin with
    // The reason decides both checks on the output: with one, the "Not grouped" line must appear
    // and ">>>Grouped" must not; without one, the reverse.
    const char* why;    // empty: grouped
    int pages;          // of each output
  };
  // The inputs are PostScript text, some begun as PDF: the fake
  // Ghostscript writes every page they declare, whatever is chosen, and
  // the program reads no count from them, so it numbers what is written
  // unpadded.
  const Case cases[] = {
      {"ps", "-dFirstPage=2", "", "the handed-on options choose pages of ps input", 2},
      {"pdf", "-sPageList=3,1", "%PDF-1.4\n",
       "the pages the handed-on options choose are not worked out", 3},
      {"pdf", "-dFirstPage=2", "%PDF-1.4\n", "", 3},
      {"pdf", "-dFirstPage=2", "", "the handed-on options choose pages of a file that is not PDF",
       2},
  };
  for (const Case& c : cases) {
    // Two cases share type and choice and differ only in how their inputs begin, so the trace
    // names that too.
    SCOPED_TRACE(std::string(c.type) + " " + c.choice + (*c.start != 0 ? " begun as PDF" : ""));
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    const std::string a = std::string("in/a.") + c.type;
    const std::string b = std::string("in/b.") + c.type;
    // The beginning comes before the PostScript text, so a .pdf name can go with content that does
    // or does not start as PDF.
    writeFile(sandbox.at(a), c.start + declaring(3));
    writeFile(sandbox.at(b), c.start + declaring(3));
    const RunResult result =
        sandbox.run({"-gs", "-group", "-jobs=2", c.choice,
                     nativePath(std::string("in/*.") + c.type), nativePath("out/*.png")});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // For the grouped case this builds a line with an empty reason, which the check below requires
    // to be absent.
    const std::string line = std::string("Not grouped: 2 file(s), as ") + c.why + ": " +
                             nativePath(a) + " ... " + nativePath(b) + "\n";
    EXPECT_EQ(result.output.find(line) != std::string::npos, *c.why != 0) << result.output;
    EXPECT_EQ(result.output.find(">>>Grouped") != std::string::npos, *c.why == 0) << result.output;
    std::set<std::string> expected = pages("a", c.pages);
    for (const std::string& name : pages("b", c.pages)) expected.insert(name);
    EXPECT_EQ(written(sandbox.at("out")), expected) << result.output;
  }
}

#ifndef _WIN32
TEST(PageSelection, RealGhostscriptWritesThePagesChosenWhereverTheyAreGiven) {
  const std::string missing = whyNoSystemConverters({"gs"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  struct Case {
    const char* what;
    const char* argumentFile;  // written as "args" when not empty
    std::vector<std::string> options;
    int declared;
    std::set<std::string> outputs;
  };
  // Options that name @args need text for the file in the same case. The open list "2-" over 12
  // pages leaves 11, hence two digits: doc01.png to doc11.png.
  const Case cases[] = {
      {"on the command line", "", {"-dFirstPage=2"}, 3, pages("doc", 2)},
      {"in an argument file", "-dFirstPage=2\n", {"@args"}, 3, pages("doc", 2)},
      {"in an argument file, on several places",
       "# from the second page on\n-dFirstPage=2\n",
       {"-jobs=3", "@args"},
       30,
       pages("doc", 29)},
      {"a page list", "", {"-sPageList=1,3"}, 3, pages("doc", 2)},
      {"a page list in an argument file", "\"-sPageList=2-\"\n", {"@args"}, 12, pages("doc", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    useSystemConverters(sandbox);
    writeFile(sandbox.at("doc.ps"), declaring(c.declared) + "%%EOF\n");
    if (*c.argumentFile) writeFile(sandbox.at("args"), c.argumentFile);
    std::vector<std::string> args = {"-gs", "-r10"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("doc.ps");
    args.push_back("out/*.png");
    const RunResult result = sandbox.run(args);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // The closing line names the plain doc.png even where the files written are numbered.
    EXPECT_TRUE(hasLine(result.output, "<<<doc.ps => out/doc.png has been finished."))
        << result.output;
    EXPECT_EQ(written(sandbox.at("out")), c.outputs) << result.output;
  }
}
#endif  // _WIN32
