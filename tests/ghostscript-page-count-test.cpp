// SPDX-License-Identifier: Apache-2.0
// Reading the page count that Ghostscript is asked for, and the names
// that may be handed to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engines/ghostscript-page-count.h"
#include "host/platform.h"

namespace {

TEST(GhostscriptPageCount, TheMarkedLastCountIsTakenAndNothingElse) {
  struct Case {
    const char* output;
    bool read;
    int pages;
  };
  // A count is read only if digits alone follow the label up to the line end, and of two marked
  // lines the later wins: 2 then 5 gives 5. Zero is refused like a missing count. 2147483648 is
  // one more than a 32-bit int holds, and the twenty-digit number exceeds 64 bits as well.
  const Case cases[] = {
      {"\nBrovantaPageCount: 12\n", true, 12},
      // A damaged file's warnings come first, numbers and all.
      {"   **** Error: object 7 0 is broken.\n   1 2 3\n\nBrovantaPageCount: 36\n", true, 36},
      {"BrovantaPageCount: 3\r\n", true, 3},
      {"BrovantaPageCount: 2\nBrovantaPageCount: 5\n", true, 5},
      // What Ghostscript prints for a file it cannot open.
      {"   **** Error: Couldn't initialise file.\n\nBrovantaPageCount: 0\n", false, 0},
      {"", false, 0},
      {"12\n", false, 0},
      {"BrovantaPageCount: \n", false, 0},
      {"BrovantaPageCount: -4\n", false, 0},
      {"BrovantaPageCount: 7 pages\n", false, 0},
      {"BrovantaPageCount: 2147483648\n", false, 0},
      {"BrovantaPageCount: 99999999999999999999\n", false, 0},
  };
  for (const Case& c : cases) {
    // -1 is no possible count, so it shows that a refused text leaves the caller's variable
    // untouched; the 0 in the refused rows is not compared.
    int pages = -1;
    EXPECT_EQ(readGhostscriptPageCount(c.output, &pages), c.read) << c.output;
    EXPECT_EQ(pages, c.read ? c.pages : -1) << c.output;
  }
}

TEST(GhostscriptPageCount, ANameIsHandedOnOnlyWhereItPermitsThatFileAlone) {
  // The separator differs between hosts, so the row that uses it is built at run time.
  const std::string separator(1, kPathListSeparator);
  struct Case {
    std::string path;
    bool handed;
  };
  const Case cases[] = {
      {"in/book.pdf", true},
      {"in/(a) \\ b's % book.pdf", true},
      {"in/a" + separator + "b.pdf", false},  // split into two paths
      {"in/*.pdf", false},                    // any file of in/
      {"in/a\"b.pdf", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ghostscriptCanPermitReading(c.path), c.handed) << c.path;
}

TEST(GhostscriptPageCount, TheNameReachesGhostscriptAsAValueNeverAsCode) {
  // Pasted into PostScript code as a string, this name would close the string at its first
  // parenthesis and run quit.
  const std::string path = "in/) quit (.pdf";
  const std::vector<std::string> arguments = ghostscriptPageCountArguments(path);
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-dSAFER"), arguments.end());
  // The permission must be for exactly this path, since -dSAFER otherwise restricts which files
  // may be read.
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--permit-file-read=" + path),
            arguments.end());
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-sBrovantaInput=" + path),
            arguments.end());
  for (const std::string& argument : arguments) {
    // Arguments that begin with -s or -- carry the name as plain text; in whatever else is passed,
    // PostScript code included, it must not appear.
    if (argument.compare(0, 2, "-s") != 0 && argument.compare(0, 2, "--") != 0) {
      EXPECT_EQ(argument.find(path), std::string::npos) << argument;
    }
  }
}

}  // namespace
