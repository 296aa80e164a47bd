// SPDX-License-Identifier: Apache-2.0
// A long document's pages shared among the places of -jobs=N: each range
// converted by a Ghostscript of its own, the pages numbered as one process
// numbers them and put in place only once every range has finished. The
// lines are those of the one-process conversion; a failed range fails the
// document and leaves nothing, as a stop request does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "jobs/output-record.h"
#include "support/real-converters.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

std::string declaring(int pages) {
  return "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
}

// Every file under directory, at any depth, by its path relative to it,
// with its bytes; the record of what was written, which says when, is
// none of them.
std::map<std::string, std::string> filesUnder(const std::string& directory) {
  std::map<std::string, std::string> files;
  if (!fs::exists(directory)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().filename() != kRecordName) {
      files[fs::relative(entry.path(), directory).generic_string()] =
          readFile(entry.path().string());
    }
  }
  return files;
}

// The -dFirstPage= and -dLastPage= values of each Ghostscript call, in
// the order of the log ("" for a call without them).
std::vector<std::string> rangesCalled(const Sandbox& sandbox) {
  std::vector<std::string> ranges;
  for (const FakeCall& call : sandbox.calls()) {
    std::string range;
    for (const std::string& arg : call.args) {
      if (arg.rfind("-dFirstPage=", 0) == 0 || arg.rfind("-dLastPage=", 0) == 0) {
        range += (range.empty() ? "" : " ") + arg;
      }
    }
    ranges.push_back(range);
  }
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

}  // namespace

TEST(PageRanges, ALongDocumentIsSharedAmongThePlacesAndNumberedAsOneProcessNumbersIt) {
  struct Case {
    const char* what;
    int pages;
    std::vector<std::string> options;
    std::vector<std::string> ranges;  // sorted; one "" for one process
    int status = 0;
  };
  const Case cases[] = {
      {"even", 30, {"-jobs=2"}, {"-dFirstPage=1 -dLastPage=15", "-dFirstPage=16"}},
      {"uneven", 25, {"-jobs=2"}, {"-dFirstPage=1 -dLastPage=13", "-dFirstPage=14"}},
      {"more places than ranges pay",
       30,
       {"-jobs=8"},
       {"-dFirstPage=1 -dLastPage=15", "-dFirstPage=16"}},
      {"three places",
       40,
       {"-jobs=3"},
       {"-dFirstPage=1 -dLastPage=14", "-dFirstPage=15 -dLastPage=27", "-dFirstPage=28"}},
      {"too short to pay", 20, {"-jobs=2"}, {""}},
      {"one page", 1, {"-jobs=2"}, {""}},
      {"one place", 30, {"-jobs=1"}, {""}},
      // The pages the user chose, in one process.
      {"pages of the user's", 30, {"-jobs=2", "-dFirstPage=3"}, {"-dFirstPage=3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> written[2];
    std::string lines[2];
    for (int shared = 0; shared < 2; ++shared) {
      Sandbox sandbox;
      sandbox.addConverter(converterName(kGhostscriptFileName));
      sandbox.setEnv("FAKECONV_PAGE_TEXT", "1");
      writeFile(sandbox.at("doc.ps"), declaring(c.pages));
      std::vector<std::string> args = {"-gs"};
      if (shared == 1) {
        args.insert(args.end(), c.options.begin(), c.options.end());
      } else {
        // The same conversion in one process.
        for (const std::string& option : c.options) {
          if (option.rfind("-jobs=", 0) != 0) args.push_back(option);
        }
      }
      args.push_back("doc.ps");
      args.push_back(nativePath("out/*.png"));
      const RunResult result = sandbox.run(args);
      EXPECT_EQ(result.exitStatus, c.status) << result.output;
      written[shared] = filesUnder(sandbox.at("out"));
      lines[shared] = result.output;
      if (shared == 1) {
        EXPECT_EQ(rangesCalled(sandbox), c.ranges);
      }
    }
    EXPECT_EQ(written[1], written[0]);
    EXPECT_EQ(lines[1], lines[0]);
  }
}

TEST(PageRanges, ABatchSharesOnlyDocumentsWhoseRangesAreLong) {
  // Where the files after it would use the places anyway, a document is
  // cut only into ranges of 40 pages at least: 79 pages stay whole.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/long.ps"), declaring(80));
  writeFile(sandbox.at("in/middle.ps"), declaring(79));
  writeFile(sandbox.at("in/short.ps"), declaring(2));
  const RunResult result =
      sandbox.run({"-gs", "-jobs=2", nativePath("in/*.ps"), nativePath("out/*.png")});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  // Which files find both places free depends on the listing's order:
  // long.ps is cut where it does, and middle.ps never.
  const std::vector<std::string> ranges = rangesCalled(sandbox);
  const bool cut = ranges.size() == 4;
  const std::vector<std::string> expected =
      cut ? std::vector<std::string>{"", "", "-dFirstPage=1 -dLastPage=40", "-dFirstPage=41"}
          : std::vector<std::string>{"", "", ""};
  EXPECT_EQ(ranges, expected);
  EXPECT_EQ(filesUnder(sandbox.at("out")).size(), 161u);
}

TEST(PageRanges, AFailedRangeFailsTheDocumentAndLeavesNothing) {
  for (const char* before : {"", "earlier"}) {
    SCOPED_TRACE(*before ? "replacing earlier pages" : "a first run");
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    sandbox.setEnv("FAKECONV_FAIL_ON", "-dFirstPage=16");
    sandbox.setEnv("FAKECONV_EXIT", "3");
    writeFile(sandbox.at("doc.ps"), declaring(30));
    std::map<std::string, std::string> earlier;
    if (*before) {
      makeDirectories(sandbox.at("out"));
      writeFile(sandbox.at("out/doc01.png"), "earlier");
      earlier["doc01.png"] = "earlier";
    }
    const RunResult result =
        sandbox.run({"-gs", "-jobs=2", "-overwrite", "doc.ps", nativePath("out/*.png")});
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find("<<<doc.ps => " + nativePath("out/doc.png") +
                                 " has failed with exit code 3!\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(filesUnder(sandbox.at("out")), earlier);
  }
}

#ifndef _WIN32
TEST(PageRanges, AStopRequestEndsEveryRangeAndLeavesNothing) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  const std::string pids = sandbox.at("pids");
  sandbox.setEnv("FAKECONV_PIDS", pids);
  sandbox.setEnv("FAKECONV_PARTIAL", "1");
  sandbox.setEnv("FAKECONV_SLEEP_MS", "60000");
  writeFile(sandbox.at("doc.ps"), declaring(30));
  // Once both ranges have written their partial pages, the program alone
  // is told to stop; afterwards the script tells whether a converter runs.
  const RunResult result = sandbox.runThrough(
      {"/bin/sh", "-c",
       "\"$0\" \"$@\" & p=$!; "
       "until [ \"$(/usr/bin/find out -type f 2>/dev/null | /usr/bin/wc -l)\" -ge 30 ]; do "
       "/bin/sleep 0.01; done; "
       "kill -TERM $p; wait $p; echo \"ended with $?\"; "
       "for c in $(/bin/cat pids); do kill -0 $c 2>/dev/null && echo \"$c still runs\" && "
       "kill -KILL $c; done; true"},
      {"-gs", "-jobs=2", "doc.ps", "out/*.png"});
  EXPECT_NE(
      result.output.find("<<<doc.ps => out/doc.png has been interrupted, and the run ends!\n"),
      std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("ended with 1\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("still runs"), std::string::npos) << result.output;
  EXPECT_FALSE(readFile(pids).empty());
  EXPECT_EQ(filesUnder(sandbox.at("out")), (std::map<std::string, std::string>{}));
}

namespace {

// A PostScript document whose every page differs: page N shows a bar N
// points high, so that a page under another number is seen.
std::string distinctPages(int pages) {
  std::string text = declaring(pages) + "<< /PageSize [60 60] >> setpagedevice\n";
  for (int page = 1; page <= pages; ++page) {
    text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n0 0 10 " +
            std::to_string(page) + " rectfill showpage\n";
  }
  return text + "%%EOF\n";
}

}  // namespace

TEST(PageRanges, RealGhostscriptWritesTheSamePagesSharedAsInOneProcess) {
  const std::string missing = whyNoSystemConverters({"gs"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  struct Case {
    const char* what;
    const char* type;
    int pages;
    const char* jobs;
  };
  const Case cases[] = {
      {"PostScript, uneven", "ps", 29, "-jobs=2"},
      {"PDF, uneven", "pdf", 29, "-jobs=2"},
      {"PDF, three places", "pdf", 40, "-jobs=3"},
      {"PDF, more places than pages pay", "pdf", 25, "-jobs=16"},
      {"one page", "pdf", 1, "-jobs=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    useSystemConverters(sandbox);
    const std::string input = std::string("doc.") + c.type;
    writeFile(sandbox.at("doc.ps"), distinctPages(c.pages));
    if (std::string(c.type) == "pdf") {
      ASSERT_EQ(runProgram("/usr/bin/gs",
                           {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sOutputFile=doc.pdf", "doc.ps"},
                           sandbox.work(), sandbox.environment())
                    .exitStatus,
                0);
    }
    const RunResult one = sandbox.run({"-gs", "-r20", input, "one/*.png"});
    const RunResult shared = sandbox.run({"-gs", "-r20", c.jobs, input, "shared/*.png"});
    EXPECT_EQ(shared.exitStatus, 0) << shared.output;
    const std::map<std::string, std::string> pages = filesUnder(sandbox.at("one"));
    EXPECT_EQ(pages.size(), static_cast<std::size_t>(c.pages));
    EXPECT_EQ(filesUnder(sandbox.at("shared")), pages);
  }
}
#endif  // _WIN32
