// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "formats/page-count.h"
#include "host/platform.h"
#include "support/reference-page-count.h"
#include "support/test-support.h"

namespace {

std::string directoryText(const TempDir& dir) { return dir.path() + kDirSeparator; }

// Bytes that hold no part of any marker.
std::string filler(std::size_t length) { return std::string(length, 'x'); }

TEST(CountPages, FixtureFilesGiveTheDeclaredCount) {
  using namespace std::string_literals;
  // clang-format off
  struct Case {
    const char* type;
    std::string content;
    int pages;
  } cases[] = {
      // PostScript: the number after the first comment, read like a C integer.
      {"ps", "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n", 5},
      {"ps", "%%Pages:5\n", 0},                                 // no blank after the colon
      {"ps", "%%pages: 5\n", 0},                                // case is respected
      {"ps", "%%Pages: (atend)\nshowpage\n%%Trailer\n%%Pages: 7\n", 7},  // deferred
      {"ps", "%%Pages: 3\n%%Pages: 9\n", 3},                    // the first comment only
      // A first comment that defers its count takes the last comment's.
      {"ps", "%%Pages: \t (atend)\n%%Pages: 2\n%%Trailer\n%%Pages: 7\n", 7},
      {"ps", "%%Pages: (atend)\n%%Trailer\n%%Pages: 7\n%%Pages: none\n", 0},  // the last only
      {"ps", "%%Pages: (atend)\n%%Trailer\n%%Pages: (atend)\n", 0},
      {"ps", "%%Pages: (atend)\n%%Trailer\n%%Pages:7\n", 0},
      {"ps", "%%Pages: (atend)\n", 0},                        // no trailer comment
      {"ps", "%%Pages: (atend", 0},
      {"ps", "%%Pages: (AtEnd)\n%%Pages: 7\n", 0},             // case is respected
      {"ps", "%%Pages: atend\n%%Pages: 7\n", 0},
      {"ps", "%%Pages: (atend)\n%%Pages: 7\n" + filler(64 * 1024), 0},  // only the end is read
      {"ps", "%%Pages: \t\r\n\f\v 12\n", 12},                   // white space of every kind
      {"ps", "%%Pages: +4\n", 4},
      {"ps", "%%Pages: -2\n", -2},                              // read as written
      {"ps", "%%Pages: - 4\n", 0},                              // a sign needs its digits
      {"ps", "%%Pages: 007x\n", 7},
      {"ps", "%%%Pages: 6\n", 6},                               // a false start just before
      {"ps", "\0\xff\x80\n%%Pages: 8\n"s, 8},                   // bytes of any value before it
      {"ps", "%%Pages: 5", 5},                                  // the number ends the file
      {"ps", "%%Pages: ", 0},                                   // the marker ends the file
      {"ps", "%%Pag", 0},                                       // shorter than the marker
      {"ps", "", 0},
      {"ps", "/Type /Pages /Count 4\n", 0},                     // a PDF marker is no comment
      // "%%Page:" lines count where they outnumber the declared pages: files
      // joined with cat keep the first one's "%%Pages:".
      {"ps", "%%Pages: 1\n%%Page: 1 1\n%%Trailer\n%%Page: 1 1\n%%Page: 2 2\n", 3},
      {"ps", "%%Pages: 5\n%%Page: 1 1\n%%Page: 2 2\n", 5},    // fewer lines: the comment's
      {"ps", "%%Page: 1 1\n%%Page: 2 2\n", 2},                 // no "%%Pages: " at all
      {"ps", "%%Page: 1 1\r%%Page: 2 2\r\n%%Page: 3 3", 3},    // CR, CR LF, no line end
      {"ps", "x%%Page: 1 1\n %%Page: 2 2\n%%Page: 3 3\n", 1},    // at a line's start only
      {"ps", "%%Page:1\n%%PageTrailer\n%%PageOrder: Ascend\n%%page: 2 2\n", 1},
      {"ps", "%%Pages: (atend)\n%%Page: 1 1\n%%Page: 2 2\n%%Trailer\n%%Pages: 1\n", 2},
      {"ps", "%%Pages: -2\n%%Page: 1 1\n", 1},
      {"ps", "%%Pages: 2147483647\n%%Page: 1 1\n", INT_MAX},
      // The lines of an embedded document (an EPS figure) are not pages of
      // the file, at any depth; an end without a beginning changes nothing.
      {"ps",
       "%%Pages: 1\n%%Page: 1 1\n%%BeginDocument: a.eps\n%%Page: 1 1\n"
       "%%BeginDocument: b.eps\n%%Page: 1 1\n%%EndDocument\n%%Page: 1 1\n%%EndDocument\n"
       "%%Page: 2 2\n",
       2},
      {"ps", "%%Page: 1 1\n%%EndDocument\n%%Page: 2 2\n", 2},
      {"ps", "%%Page: 1 1\n%%BeginDocument: cut.eps\n%%Page: 1 1\n%%Page: 2 2\n", 1},
      {"ps", "%%Page: 1 1\n %%BeginDocument\n%%Page: 2 2\nx%%EndDocument\n", 2},
      // Numbers beyond int saturate.
      {"ps", "%%Pages: 2147483647\n", INT_MAX},
      {"ps", "%%Pages: 2147483648\n", INT_MAX},
      {"ps", "%%Pages: 99999999999999999999999999\n", INT_MAX},
      {"ps", "%%Pages: -2147483648\n", INT_MIN},
      {"ps", "%%Pages: -99999999999999999999999999\n", INT_MIN},
      // PDF: the largest count over all page-tree nodes, root first or last.
      {"pdf",
       "1 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 10 >>\nendobj\n"
       "2 0 obj\n<< /Type /Pages /Parent 1 0 R /Kids [3 0 R] /Count 4 >>\nendobj\n",
       10},
      {"pdf",
       "2 0 obj\n<< /Type /Pages /Parent 1 0 R /Kids [3 0 R] /Count 4 >>\nendobj\n"
       "1 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 10 >>\nendobj\n",
       10},
      {"pdf", "<< /Type/Pages /Count 3 >>", 0},            // no blank between the names
      {"pdf", "<< /Type /Pages /Count\n3 >>", 0},          // line end after the count name
      {"pdf", "<< /Count 5 /Type /Pages >>", 0},           // the count before the type
      // A node takes the first count anywhere after it, even in a later object.
      {"pdf", "<< /Count 5 /Type /Pages >>\n<< /Type /Page /Count 2 >>", 2},
      // A count after a count already taken belongs to no node.
      {"pdf", "<< /Type /Pages /Kids [] >> << /Type /Pages /Count 4 >> /Count 9", 4},
      {"pdf", "<< /Type /Pages /Count (x) >> << /Type /Pages /Count 6 >>", 6},  // no integer
      {"pdf", "<< /Type /Pages /Count -3 >>", 0},          // never below zero
      {"pdf", "<< /Type /Pages /Count 0 >>", 0},
      {"pdf", "<< /Type /Pages /Count 7", 7},              // the number ends the file
      {"pdf", "<< /Type /Pages", 0},                       // the marker ends the file
      {"pdf", "<< /Type /Pages /Count 99999999999999 >>", INT_MAX},
      // A page tree inside a compressed stream is not seen.
      {"pdf", "1 0 obj\n<< /Type /ObjStm /N 3 /Filter /FlateDecode >>\nstream\n"
              "x\x9c\xcb\x48\xcd\xc9\xc9\x07\x00\x06\x2c\x02\x15\nendstream\nendobj\n"s,
       0},
      {"pdf", "%%Pages: 5\n", 0},                          // a PostScript comment is no node
      // The type is matched without case.
      {"PS", "%%Pages: 11\n", 11},
      {"Pdf", "<< /Type /Pages /Count 12 >>", 12},
      // Other types are not counted.
      {"eps", "%%Pages: 5\n", 0},
      {"ai", "<< /Type /Pages /Count 12 >>", 0},
  };
  // clang-format on
  TempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    const std::string baseName = "case" + std::to_string(index++);
    writeFile(dir.path() + kDirSeparator + baseName + "." + c.type, c.content);
    EXPECT_EQ(countPages(directoryText(dir), baseName, c.type), c.pages)
        << c.type << " file \"" << c.content << "\"";
  }
}

TEST(CountPages, FilesThatCannotBeOpened) {
  TempDir dir;
  const std::string directory = directoryText(dir);
  EXPECT_EQ(countPages(directory, "missing", "ps"), -1);
  EXPECT_EQ(countPages(directory, "missing", "PDF"), -1);
  EXPECT_EQ(countPostScriptPages(directory + "missing.ps"), -1);
  EXPECT_EQ(countPdfPages(directory + "missing.pdf"), -1);
  // Other types are never opened, so a missing file is no failure.
  EXPECT_EQ(countPages(directory, "missing", "eps"), 0);

  // A path over the host's limit is refused without being used, even where
  // the host could have opened it.
  writeFile(directory + "long.ps", "%%Pages: 5\n");
  writeFile(directory + "long.pdf", "<< /Type /Pages /Count 5 >>");
  std::string longDirectory = directory;
  while (longDirectory.size() <= kMaxPathLength) longDirectory += std::string(".") + kDirSeparator;
  EXPECT_EQ(countPages(longDirectory, "long", "ps"), -1);
  EXPECT_EQ(countPages(longDirectory, "long", "pdf"), -1);
}

// Files that real tools wrote. The structure's count wins: where the
// plain scan misreads (the number in each comment) or finds nothing, and
// where both agree; a file without structure keeps the scan's count.
TEST(CountPages, FilesOfRealTools) {
  const struct {
    const char* directory;
    const char* baseName;
    const char* type;
    int pages;
  } cases[] = {
      // qpdf: the page tree in an object stream, a cross-reference stream.
      {"tests/fixtures/page-count", "object-streams", "pdf", 12},
      // An update whose stream section leads by /Prev to a classic table.
      {"tests/fixtures/page-count", "incremental-update", "pdf", 2},
      {"tests/fixtures/page-count", "names-without-blanks", "pdf", 3},
      // qpdf sorts keys, /Count before /Type: the root's "/Type /Pages"
      // meets the count of what follows it. Inner node (scan: 6).
      {"tests/fixtures/page-count", "sorted-keys-inner-nodes", "pdf", 12},
      // An outline entry after the root (scan: 2), and linearized (scan: 4).
      {"tests/fixtures/page-count", "outline-sorted-keys", "pdf", 12},
      {"tests/fixtures/page-count", "linearized", "pdf", 12},
      // An update in plain text that removes two of five pages (scan: 5).
      {"tests/fixtures/page-count", "update-removes-pages", "pdf", 3},
      // No cross-reference table to follow: the scan's count.
      {"tests/fixtures/page-count", "no-cross-reference", "pdf", 12},
      // enscript: %%Pages: (atend), the count in the trailer.
      {"tests/fixtures/page-count", "atend", "ps", 3},
      // groff with an EPS figure that carries its own "%%Page: 1 1".
      {"tests/fixtures/page-count", "embedded-figure", "ps", 2},
      {"examples", "brochure", "ps", 12},
      {"examples", "letter", "ps", 1},
      {"examples", "leaflet", "pdf", 3},  // both readings give 3
  };
  for (const auto& c : cases) {
    const std::string directory =
        nativePath(std::string(BROVANTA_SOURCE_DIR) + "/" + c.directory + "/");
    EXPECT_EQ(countPages(directory, c.baseName, c.type), c.pages) << c.baseName << "." << c.type;
  }
}

// Files joined with cat keep the first file's "%%Pages:" (or its deferred
// count, when the joined file's trailer is another's), while each page
// keeps its "%%Page:" line; Ghostscript renders every page.
TEST(CountPages, FilesJoinedWithCatCountEveryPage) {
  const std::string fixtures = std::string(BROVANTA_SOURCE_DIR) + "/tests/fixtures/page-count/";
  const std::string examples = std::string(BROVANTA_SOURCE_DIR) + "/examples/";
  const struct {
    std::vector<std::string> parts;
    int pages;
  } cases[] = {
      {{examples + "letter.ps", examples + "brochure.ps"}, 13},
      {{examples + "brochure.ps", examples + "letter.ps"}, 13},
      {{fixtures + "embedded-figure.ps", fixtures + "embedded-figure.ps"}, 4},
      {{fixtures + "atend.ps", fixtures + "embedded-figure.ps"}, 5},
      {{fixtures + "atend.ps", fixtures + "atend.ps"}, 6},
  };
  TempDir dir;
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& part : c.parts) joined += readFile(nativePath(part));
    writeFile(dir.path() + kDirSeparator + "joined.ps", joined);
    EXPECT_EQ(countPages(directoryText(dir), "joined", "ps"), c.pages)
        << c.parts.front() << " and " << c.parts.back();
  }
}

// Only regular files are read: whatever else a name leads to declares no
// count, and is neither waited for nor read without end.
TEST(CountPages, WhatIsNoRegularFileGivesNoCount) {
  TempDir dir;
  const std::string directory = directoryText(dir);
  makeDirectories(directory + "folder.pdf");
  EXPECT_EQ(countPages(directory, "folder", "pdf"), 0);
  makeDirectories(directory + "folder.ps");
  EXPECT_EQ(countPages(directory, "folder", "ps"), 0);
#ifndef _WIN32
  // A pipe that nobody writes would block an ordinary open.
  ASSERT_EQ(::mkfifo((directory + "pipe.ps").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((directory + "pipe.pdf").c_str(), 0600), 0);
  EXPECT_EQ(countPages(directory, "pipe", "ps"), 0);
  EXPECT_EQ(countPages(directory, "pipe", "pdf"), 0);
  // A device that never ends, reached through a link.
  ASSERT_EQ(::symlink("/dev/zero", (directory + "zero.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (directory + "zero.ps").c_str()), 0);
  EXPECT_EQ(countPages(directory, "zero", "pdf"), 0);
  EXPECT_EQ(countPages(directory, "zero", "ps"), 0);
  // A link to a regular file is followed.
  writeFile(directory + "real.ps", "%%Pages: 4\n");
  ASSERT_EQ(::symlink("real.ps", (directory + "link.ps").c_str()), 0);
  EXPECT_EQ(countPages(directory, "link", "ps"), 4);
#endif
}

// Puts text across the first block boundary at every offset, from lying
// wholly in the first block to starting just past it.
TEST(CountPages, MarkersAndNumbersAcrossTheBlockBoundary) {
  // clang-format off
  struct Case {
    const char* type;
    std::string text;
    int pages;
  } cases[] = {
      {"ps", "%%Pages: 1234\n", 1234},
      {"ps", "%%%Pages: \r\n 56\n", 56},
      {"ps", "%%Pages: (atend)\n%%Pages: 78\n", 78},
      // A line's start is known across the boundary.
      {"ps", "\n%%Page: 1 1\n%%Page: 2 2\nx%%Page: 3 3\n", 2},
      {"ps", "\n%%BeginDocument: x\n%%Page: 1 1\n%%EndDocument\n%%Page: 1 1\n", 1},
      {"pdf", "/Type /Pages /Count 1234 ", 1234},
      {"pdf", "/Type /Pages/Type /Pages\n/Count \t 78\n", 78},
  };
  // clang-format on
  TempDir dir;
  for (const Case& c : cases) {
    for (std::size_t before = 0; before <= c.text.size() + 1; ++before) {
      const std::size_t start = kPageCountBlockSize - c.text.size() + before;
      writeFile(dir.path() + kDirSeparator + "boundary." + c.type,
                filler(start) + c.text + filler(100));
      EXPECT_EQ(countPages(directoryText(dir), "boundary", c.type), c.pages)
          << c.type << " text \"" << c.text << "\" at offset " << start;
    }
  }
}

// A number or white space longer than a whole block is read to its end.
TEST(CountPages, NumbersLongerThanABlock) {
  // clang-format off
  struct Case {
    const char* type;
    std::string content;
    int pages;
  } cases[] = {
      {"ps", "%%Pages: " + std::string(100, ' ') + "42\n", 42},
      {"ps", "%%Pages: " + std::string(100, '0') + "42\n", 42},
      {"ps", "%%Pages: " + std::string(100, '9') + "\n", INT_MAX},
      // Digits consumed by one count cannot start the next marker.
      {"pdf", "/Type /Pages /Count " + std::string(100, '0') + "3/Type /Pages /Count 8", 8},
  };
  // clang-format on
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.path() + kDirSeparator + "long." + c.type;
    writeFile(path, c.content);
    for (std::size_t blockSize : {1, 7, 16}) {
      const int pages = std::string(c.type) == "ps" ? countPostScriptPagesInBlocks(path, blockSize)
                                                    : countPdfPagesInBlocks(path, blockSize);
      EXPECT_EQ(pages, c.pages) << c.content << " in blocks of " << blockSize;
    }
  }
}

// ---- Cross-check against a one-byte sliding window -------------------------

// The reference counts of a byte string.
const std::uint8_t* bytesOf(const std::string& bytes) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// Byte strings made of whole, broken and near markers, numbers, white
// space and odd bytes give the same counts in blocks of any size as the
// one-byte window.
TEST(CountPages, BlocksAgreeWithASlidingWindow) {
  using namespace std::string_literals;
  const std::vector<std::string> pieces = {
      "%%Pages: ",
      "%%Pages:",
      "%%Pag",
      "%",
      "%%",
      "/Type /Pages",
      "/Type /Page",
      "/Type/Pages",
      "/Type /Pa",
      "/Count ",
      "/Count",
      "/Co",
      "/",
      " ",
      "\n",
      "\r\n",
      "\t",
      "-",
      "+",
      "0",
      "7",
      "42",
      "2147483647",
      "2147483648",
      "99999999999999999999",
      "x",
      "\0"s,
      "\xff",
      "(atend)",
      "%%Page:",
      "%%Page: 1 1\n",
      "\r",
      "%%BeginDocument",
      "%%BeginDocument: a.eps\n",
      "%%EndDocument",
      "%%EndDocument\n",
  };
  std::mt19937 random(20240615);
  std::uniform_int_distribution<std::size_t> pieceCount(0, 80);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  TempDir dir;
  const std::string path = dir.path() + kDirSeparator + "generated";
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (std::size_t n = pieceCount(random); n > 0; --n) bytes += pieces[pick(random)];
    writeFile(path, bytes);
    const int postScript = referencePostScriptPages(bytesOf(bytes), bytes.size());
    const int pdf = referencePdfPages(bytesOf(bytes), bytes.size());
    for (std::size_t blockSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{11}, std::size_t{12},
          std::size_t{13}, std::size_t{64}, kPageCountBlockSize}) {
      EXPECT_EQ(countPostScriptPagesInBlocks(path, blockSize), postScript)
          << "blocks of " << blockSize << ", bytes \"" << bytes << "\"";
      EXPECT_EQ(countPdfPagesInBlocks(path, blockSize), pdf)
          << "blocks of " << blockSize << ", bytes \"" << bytes << "\"";
    }
  }
}

}  // namespace
