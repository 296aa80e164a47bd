// SPDX-License-Identifier: Apache-2.0
// The page count that a PDF's structure declares, which wins over the
// plain scan: on PDFs put together object by object, well formed and
// hostile. The real-tool fixtures are counted in page-count-test.cpp.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/page-count.h"
#include "host/platform.h"
#include "support/test-support.h"

namespace {

// Builds PDFs in memory, writes them to a temporary file and checks what countPdfPages returns,
// with 0 standing for no count. PdfBuilder appends objects to one growing string and notes where
// each begins; a classic table is written from those notes and a cross-reference stream from rows
// that callers fill with them, so either must follow the objects it lists. end() then closes the
// file with the offset that the section's writer returned. Damaged files come from altered offsets
// or rows, odd object bodies, or patches to the finished bytes.
std::string deflate(const std::string& data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::string packed(length, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                      Z_BEST_COMPRESSION),
            Z_OK);
  packed.resize(length);
  return packed;
}

// One entry of a cross-reference stream: type, second and third field.
struct XrefRow {
  // The object number goes into /Index, not into the row's own bytes. Type 0 marks a free object,
  // type 1 has the byte offset in second and the generation in third, and type 2 has the number of
  // the containing object stream in second and the index within it in third.
  int number;
  unsigned type;
  std::uint64_t second;
  unsigned third;
};

// A PDF written object by object, keeping the offsets that its
// cross-reference sections name.
struct PdfBuilder {
  std::string bytes = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
  // Ordered by object number, so that rbegin() gives the highest one, from which /Size is derived.
  // Tests change or erase entries before a table is written to make it lie.
  std::map<int, std::size_t> offsets;

  std::size_t object(int number, const std::string& body) {
    // Taken before the text is appended, so the offset is that of the "N 0 obj" line itself.
    offsets[number] = bytes.size();
    bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    return offsets[number];
  }

  std::size_t stream(int number, const std::string& entries, const std::string& data) {
    // /Length counts the data alone; the line break before "endstream" is not part of it.
    return object(number, "<< " + entries + " /Length " + std::to_string(data.size()) +
                              " >>\nstream\n" + data + "\nendstream");
  }

  // An object stream holding the given objects, compressed.
  std::size_t objectStream(int number, const std::vector<std::pair<int, std::string>>& objects,
                           const std::string& extraEntries = "") {
    std::string header;
    std::string body;
    for (const auto& object : objects) {
      // The header holds pairs of object number and offset, the offset counted from /First, which
      // is the header's own length. One object 2 gives "2 0 " and /First 4; a second object would
      // start at the first one's size plus 1 for the line break.
      header += std::to_string(object.first) + " " + std::to_string(body.size()) + " ";
      body += object.second + "\n";
    }
    return stream(number,
                  "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                      std::to_string(header.size()) + " /Filter /FlateDecode " + extraEntries,
                  deflate(header + body));
  }

  // A classic table of one subsection from 0 to the highest object, with
  // entries of entrySize bytes, and its trailer.
  std::size_t classicTable(const std::string& trailerEntries, std::size_t entrySize = 20) {
    const std::size_t at = bytes.size();
    // Object 0 is always listed, so the size is the highest number plus one: objects 1 and 2 give
    // "0 3", and an empty builder gives "0 1".
    const int size = offsets.empty() ? 1 : offsets.rbegin()->first + 1;
    bytes += "xref\n0 " + std::to_string(size) + "\n";
    // An entry has 10 + 1 + 5 + 1 + 1 = 18 characters before its line end, so the two-byte ending
    // makes the regular 20 bytes and the bare line feed makes 19. Any entrySize other than 20
    // gives 19.
    const std::string end = entrySize == 20 ? " \n" : "\n";
    for (int number = 0; number < size; ++number) {
      char entry[32];
      const auto found = offsets.find(number);
      // A number that was never written, or was erased from offsets, becomes a free entry. The
      // hybrid case relies on this for its object 2, which lives in an object stream only.
      if (found == offsets.end()) {
        std::snprintf(entry, sizeof entry, "%010d %05d f", 0, number == 0 ? 65535 : 0);
      } else {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n", found->second);
      }
      bytes += entry + end;
    }
    bytes += "trailer\n<< /Size " + std::to_string(size) + " " + trailerEntries + " >>\n";
    return at;
  }

  // A cross-reference stream of the rows (and itself), fields of 1, 4 and
  // 2 bytes, each row behind the PNG filter byte rowType (Up when -1 is
  // not asked for; no predictor at all for -1).
  std::size_t xrefStream(int number, std::vector<XrefRow> rows, const std::string& entries,
                         int rowType = 2) {
    const std::size_t at = bytes.size();
    // The stream lists itself at the offset where it is about to be written, so nothing may be
    // appended to bytes between taking that offset and the call to stream().
    rows.push_back({number, 1, at, 0});
    std::string index;
    std::string raw;
    std::string above(7, '\0');
    for (const XrefRow& row : rows) {
      // Each row is a subsection of its own, such as "1 1 2 1 3 1 4 1 ", so the rows need be
      // neither consecutive nor sorted.
      index += std::to_string(row.number) + " 1 ";
      std::string line;
      line += static_cast<char>(row.type);
      // Fields are stored high byte first. Only the low 32 bits of second are kept, which is ample
      // for offsets in files of this size.
      for (int shift = 24; shift >= 0; shift -= 8) line += static_cast<char>(row.second >> shift);
      line += static_cast<char>(row.third >> 8);
      line += static_cast<char>(row.third);
      if (rowType < 0) {
        raw += line;
        continue;
      }
      raw += static_cast<char>(rowType);
      std::string left(1, '\0');
      for (std::size_t i = 0; i < 7; ++i) {
        // PNG's neighbours with one byte per pixel: a is the byte to the left, b the one above, c
        // the one above and to the left. Those outside the data count as 0, which is why the row
        // above the first is all zeros.
        const int a = i > 0 ? static_cast<unsigned char>(line[i - 1]) : 0;
        const int b = static_cast<unsigned char>(above[i]);
        const int c = i > 0 ? static_cast<unsigned char>(above[i - 1]) : 0;
        int predicted = 0;
        if (rowType == 1) predicted = a;
        if (rowType == 2) predicted = b;
        if (rowType == 3) predicted = (a + b) / 2;
        if (rowType == 4) {
          // Paeth takes the neighbour nearest to a + b - c, preferring a, then b, on a tie. With a
          // = 3, b = 16, c = 0 the estimate is 19 and the distances are 16, 3 and 19, so b is
          // chosen.
          const int p = a + b - c;
          const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        // The difference wraps modulo 256, and the reader adds the prediction back the same way.
        // With Up, a type byte 2 below a type byte 1 is stored as 1.
        raw += static_cast<char>(static_cast<unsigned char>(line[i]) - predicted);
      }
      // Predictions refer to the row's original bytes, not to the filtered ones.
      above = line;
    }
    // /Predictor 12 is declared for every rowType from 0 up: with a PNG predictor the byte in
    // front of each row decides its filter, so a reader that trusts the declared number would
    // misread the rows of the other types.
    const std::string parameters =
        rowType < 0 ? "" : " /DecodeParms << /Predictor 12 /Columns 7 >>";
    // Recorded ahead of stream(), because /Size is computed from offsets while that call's
    // arguments are built. Without it a stream numbered 4 after objects 1 and 3 would declare
    // /Size 4 instead of 5.
    offsets[number] = at;
    stream(number,
           "/Type /XRef /Size " + std::to_string(offsets.rbegin()->first + 1) + " /Index [" +
               index + "] /W [1 4 2] /Filter /FlateDecode" + parameters + " " + entries,
           deflate(raw));
    return at;
  }

  std::string end(std::size_t xrefOffset) { return end(std::to_string(xrefOffset)); }
  // Takes text so that a test can name an offset that is absurd or does not fit an integer. The
  // closing lines are also kept in bytes; the return value is a copy.
  std::string end(const std::string& offsetText) {
    bytes += "startxref\n" + offsetText + "\n%%EOF\n";
    return bytes;
  }
};

// Object 1 the catalog, 2 the page-tree root in object stream 3, found
// through a cross-reference stream: the shape of PDF 1.5 and later.
std::string objectStreamPdf(const std::string& pagesNode, int rowType = 2) {
  PdfBuilder pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Has to precede the cross-reference stream, whose rows read offsets[3]. The row {2, 2, 3, 0}
  // there says that object 2 is the first one in stream 3.
  pdf.objectStream(3, {{2, pagesNode}});
  return pdf.end(
      pdf.xrefStream(4, {{1, 1, pdf.offsets[1], 0}, {2, 2, 3, 0}, {3, 1, pdf.offsets[3], 0}},
                     "/Root 1 0 R", rowType));
}

// The catalog is always object 1 and the node object 2, so the catalog text has to refer to "2 0
// R" to reach the node.
std::string classicPdf(const std::string& catalog, const std::string& pagesNode,
                       std::size_t entrySize = 20) {
  PdfBuilder pdf;
  pdf.object(1, catalog);
  pdf.object(2, pagesNode);
  return pdf.end(pdf.classicTable("/Root 1 0 R", entrySize));
}

struct Case {
  const char* what;
  // A function rather than a string, so that each file is built only when its turn comes. The
  // lambdas capture the test's locals by reference and must run before the test returns.
  std::function<std::string()> bytes;
  int pages;
};

int countBytes(const TempDir& dir, const std::string& bytes) {
  // The same name is used for each case in a directory, so only the latest file is there to be
  // counted.
  const std::string path = dir.path() + kDirSeparator + "case.pdf";
  writeFile(path, bytes);
  return countPdfPages(path);
}

TEST(PdfStructure, DeclaredCountsOfWellFormedFiles) {
  // /Kids is empty, so 7 can come only from /Count and not from visiting pages.
  const std::string compactNode = "<</Type/Pages/Kids[]/Count 7>>";
  // clang-format off
  const Case cases[] = {
      {"page tree in an object stream", [&] { return objectStreamPdf(compactNode); }, 7},
      {"cross-reference rows without a predictor", [&] { return objectStreamPdf(compactNode, -1); },
       7},
      {"rows behind PNG None", [&] { return objectStreamPdf(compactNode, 0); }, 7},
      {"rows behind PNG Sub", [&] { return objectStreamPdf(compactNode, 1); }, 7},
      {"rows behind PNG Average", [&] { return objectStreamPdf(compactNode, 3); }, 7},
      {"rows behind PNG Paeth", [&] { return objectStreamPdf(compactNode, 4); }, 7},
      {"classic table", [&] { return classicPdf("<</Type/Catalog/Pages 2 0 R>>", compactNode); },
       7},
      {"classic table of 19-byte entries",
       [&] { return classicPdf("<</Type/Catalog/Pages 2 0 R>>", compactNode, 19); }, 7},
      {"tokens run together, comments between them",
       [&] {
         // A comment runs from "%" to the end of the line, and a lone carriage return ends it just
         // as a line feed does. Here it also ends the token before it.
         return classicPdf("<</Pages 2 0 R%comment\r/Type/Catalog>>",
                           "<</Kids[]/Count%comment\n12/Type/Pages>>");
       },
       12},
      {"names with # escapes",
       [&] { return classicPdf("<</Pag#65s 2 0 R>>", "<</Type/Pag#65s/C#6funt 5>>"); }, 5},
      {"node without /Type", [&] { return classicPdf("<</Pages 2 0 R>>", "<</Count 4>>"); }, 4},
      {"count given by reference",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<< /Pages 2 0 R >>");
         pdf.object(2, "<< /Count 3 0 R /Type /Pages >>");
         pdf.object(3, "21");
         return pdf.end(pdf.classicTable("/Root 1 0 R"));
       },
       21},
      {"a count beyond int saturates",
       [&] { return classicPdf("<</Pages 2 0 R>>", "<</Count 99999999999>>"); }, INT_MAX},
      {"incremental update: stream section, /Prev to a classic table",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
         pdf.object(2, "<< /Count 3 /Type /Pages >>");
         const std::size_t table = pdf.classicTable("/Root 1 0 R");
         // Closes the first revision by hand. The file then has two startxref lines, and the last
         // one leads to the newest section.
         pdf.bytes += "startxref\n" + std::to_string(table) + "\n%%EOF\n";
         pdf.objectStream(3, {{2, "<</Type/Pages/Count 2>>"}});
         // Object 1 is not in this newer section and is reached only through /Prev. Object 2 is in
         // both, and the newer count 2 must win over the older 3.
         return pdf.end(pdf.xrefStream(4, {{2, 2, 3, 0}, {3, 1, pdf.offsets[3], 0}},
                                       "/Root 1 0 R /Prev " + std::to_string(table)));
       },
       2},
      {"hybrid file: the table's /XRefStm holds the compressed objects",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
         pdf.objectStream(3, {{2, "<</Type/Pages/Count 9>>"}});
         const std::size_t stream = pdf.xrefStream(4, {{2, 2, 3, 0}}, "");
         // Keeps the cross-reference stream out of the table, which then covers 0 to 3 with object
         // 2 marked free. The table gives objects 1 and 3, and /XRefStm has to supply object 2.
         pdf.offsets.erase(4);
         return pdf.end(pdf.classicTable("/Root 1 0 R /XRefStm " + std::to_string(stream)));
       },
       9},
      // The scan would pair the root with the count of the node after it.
      {"the structure's count comes before the plain scan's",
       [&] {
         // The body of object 2 holds two dictionaries; reading the object stops after the first,
         // hence 5 and not 9.
         return classicPdf("<</Pages 2 0 R>>",
                           "<< /Count 5 /Type /Pages >> << /Type /Pages /Count 9 >>");
       },
       5},
  };
  // clang-format on
  TempDir dir;
  for (const Case& c : cases) EXPECT_EQ(countBytes(dir, c.bytes()), c.pages) << c.what;
}

TEST(PdfStructure, FilesThatCannotBeFollowedGiveNoCount) {
  // The first case has this node in clear text without a startxref and expects 0. A 7 from one of
  // the later cases using it would therefore mean that the broken structure had been followed
  // after all.
  const std::string node = "<</Type/Pages/Count 7>>";
  // clang-format off
  const Case cases[] = {
      {"no startxref", [&] { return std::string("%PDF-1.5\n1 0 obj\n") + node + "\nendobj\n"; }, 0},
      {"startxref past the end",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<</Pages 2 0 R>>");
         pdf.object(2, node);
         pdf.classicTable("/Root 1 0 R");
         return pdf.end("999999");
       },
       0},
      {"startxref beyond 64 bits",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<</Pages 2 0 R>>");
         pdf.object(2, node);
         pdf.classicTable("/Root 1 0 R");
         // 26 digits, while the largest 64-bit value has 20. The number must be refused, not
         // wrapped round to some offset inside the file.
         return pdf.end("99999999999999999999999999");
       },
       0},
      {"an object offset past the end",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<</Pages 2 0 R>>");
         pdf.object(2, node);
         // 1073741824 has ten digits, so the entry keeps its 20 bytes and only the offset is
         // wrong.
         pdf.offsets[2] = 1 << 30;
         return pdf.end(pdf.classicTable("/Root 1 0 R"));
       },
       0},
      {"an offset that lands on another object",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<</Pages 2 0 R>>");
         pdf.object(2, node);
         // Entry 2 now leads to "1 0 obj", whose number disagrees with the object asked for.
         pdf.offsets[2] = pdf.offsets[1];
         return pdf.end(pdf.classicTable("/Root 1 0 R"));
       },
       0},
      {"no /Root",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<</Pages 2 0 R>>");
         pdf.object(2, node);
         return pdf.end(pdf.classicTable(""));
       },
       0},
      {"the node is a page",
       [&] { return classicPdf("<</Pages 2 0 R>>", "<</Type/Page/Count 7>>"); }, 0},
      {"a negative count", [&] { return classicPdf("<</Pages 2 0 R>>", "<</Count -7>>"); }, 0},
      {"a count that is no integer",
       [&] { return classicPdf("<</Pages 2 0 R>>", "<</Count 7.0>>"); }, 0},
      {"a /Prev loop without the objects",
       [&] {
         PdfBuilder pdf;
         // Nothing is written before xrefStream() takes its own offset, so this is that same
         // offset and /Prev leads back to the section it stands in. Object 5 is listed nowhere, so
         // the search must notice the loop to end.
         const std::size_t at = pdf.bytes.size();
         return pdf.end(pdf.xrefStream(1, {}, "/Root 5 0 R /Prev " + std::to_string(at)));
       },
       0},
      {"two tables whose /Prev name each other",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<</Pages 2 0 R>>");
         const std::size_t first = pdf.bytes.size();
         // Both tables mark object 1 as free, so /Root stays unresolved however often the pair is
         // read.
         const std::string table = "xref\n0 2\n0000000000 65535 f \n0000000000 00000 f \n";
         // The first trailer names the second table with ten digits.
         const char* format = "trailer\n<< /Size 2 /Root 1 0 R /Prev %010zu >>\n";
         char trailer[64];
         // The second table's offset depends on the length of the trailer that names it. The fixed
         // ten digits make that length the same for any offset here, so the trailer is formatted
         // once with first just to measure it, then again with the real value.
         const std::size_t second =
             first + table.size() +
             static_cast<std::size_t>(std::snprintf(trailer, sizeof trailer, format, first));
         std::snprintf(trailer, sizeof trailer, format, second);
         pdf.bytes += table + trailer;
         EXPECT_EQ(pdf.bytes.size(), second);
         pdf.bytes += table + "trailer\n<< /Size 2 /Prev " + std::to_string(first) + " >>\n";
         return pdf.end(second);
       },
       0},
      {"a reference to itself",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<</Pages 2 0 R>>");
         // Resolving object 2 yields a reference to object 2 again, so following references has to
         // have an end.
         pdf.object(2, "2 0 R");
         return pdf.end(pdf.classicTable("/Root 1 0 R"));
       },
       0},
      {"an object stream said to lie in itself",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<< /Pages 2 0 R >>");
         pdf.objectStream(3, {{2, node}});
         // Row 3 claims that object 3 is compressed inside stream 3, so loading the stream would
         // first require loading the stream. Its real offset is deliberately not given.
         return pdf.end(pdf.xrefStream(4, {{1, 1, pdf.offsets[1], 0}, {2, 2, 3, 0}, {3, 2, 3, 0}},
                                       "/Root 1 0 R"));
       },
       0},
      {"an object stream without the object",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<< /Pages 2 0 R >>");
         // The stream's header names object 5 at index 0 while the row promises object 2 there.
         pdf.objectStream(3, {{5, node}});
         return pdf.end(
             pdf.xrefStream(4, {{1, 1, pdf.offsets[1], 0}, {2, 2, 3, 0}, {3, 1, pdf.offsets[3], 0}},
                            "/Root 1 0 R"));
       },
       0},
      {"an object stream of another filter",
       [&] {
         std::string bytes = objectStreamPdf(node);
         const std::size_t at = bytes.find("/Type /ObjStm");
         // The replacement is padded to the same 12 bytes, so all offsets stay valid. The search
         // starts at the object stream's /Type, which leaves the cross-reference stream's own
         // filter alone.
         bytes.replace(bytes.find("/FlateDecode", at), 12, "/LZWDecode  ");
         return bytes;
       },
       0},
      {"an encrypted file's object stream",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<< /Pages 2 0 R >>");
         pdf.objectStream(3, {{2, node}});
         // The object stream is in fact not encrypted, so a reader that ignored /Encrypt would
         // find the 7.
         pdf.object(5, "<< /Filter /Standard /V 4 >>");
         return pdf.end(
             pdf.xrefStream(4, {{1, 1, pdf.offsets[1], 0}, {2, 2, 3, 0}, {3, 1, pdf.offsets[3], 0}},
                            "/Root 1 0 R /Encrypt 5 0 R"));
       },
       0},
      {"a freed object",
       [&] {
         PdfBuilder pdf;
         pdf.object(1, "<< /Pages 2 0 R >>");
         pdf.objectStream(3, {{2, node}});
         return pdf.end(
             pdf.xrefStream(4, {{1, 1, pdf.offsets[1], 0}, {2, 0, 0, 0}, {3, 1, pdf.offsets[3], 0}},
                            "/Root 1 0 R"));
       },
       0},
      {"predictor rows longer than the data",
       [&] {
         std::string bytes = objectStreamPdf(node);
         // The last /Columns belongs to the cross-reference stream, which starts before the patch,
         // so the startxref offset still holds. A row would now take 16777216 * 32 * 16 / 8 bytes,
         // which is 1 GiB, and its size in bits no longer fits 32 bits.
         bytes.replace(bytes.rfind("/Columns 7"), 10,
                       "/Columns 16777216 /Colors 32 /BitsPerComponent 16");
         return bytes;
       },
       0},
      {"a name longer than any real one",
       [&] {
         // /Count 7 stands before the overlong name, yet the node as a whole is refused, not used
         // as far as it was read. The nesting case below works the same way.
         return classicPdf("<</Pages 2 0 R>>", "<</Count 7/" + std::string(5000, 'x') + " 1>>");
       },
       0},
      {"nesting deeper than any real file",
       [&] {
         return classicPdf("<</Pages 2 0 R>>", "<</Count 7 /Deep " + std::string(100, '[') +
                                                   std::string(100, ']') + ">>");
       },
       0},
  };
  // clang-format on
  TempDir dir;
  for (const Case& c : cases) EXPECT_EQ(countBytes(dir, c.bytes()), c.pages) << c.what;
}

// Every prefix of a well-formed file, and the file with bytes cut out
// before its end, gives either nothing or the declared count; nothing
// while the offset after "startxref" is missing.
TEST(PdfStructure, TruncatedFiles) {
  const std::string whole = objectStreamPdf("<</Type/Pages/Count 7>>");
  const std::size_t startxref = whole.rfind("startxref");
  TempDir dir;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const int pages = countBytes(dir, whole.substr(0, length));
    // "startxref" and its line break are 10 bytes, so up to this length no digit of the offset is
    // present. Beyond it the offset may be cut short and point elsewhere, which allows 0 but never
    // a wrong count.
    if (length <= startxref + 10) {
      EXPECT_EQ(pages, 0) << "first " << length << " bytes";
    } else {
      EXPECT_TRUE(pages == 0 || pages == 7) << "first " << length << " bytes: " << pages;
    }
  }
  const std::size_t tail = whole.size() - startxref;
  for (std::size_t cut = 1; cut < whole.size() - tail; cut += 7) {
    std::string bytes = whole;
    // The bytes removed always end right before "startxref", so the closing lines survive while
    // the offset they name may now point at the wrong place or past the end.
    bytes.erase(whole.size() - tail - cut, cut);
    const int pages = countBytes(dir, bytes);
    EXPECT_TRUE(pages == 0 || pages == 7) << cut << " bytes cut out: " << pages;
  }
}

// The zlib data of prefix, then count blanks (a multiple of 1 MiB), then
// suffix. After a full flush deflate starts afresh, so one compressed
// mebibyte of blanks, repeated, stands for all of them; the checksum at
// the end then no longer matches, which only a reader of every byte sees.
std::string deflateWithBlanks(const std::string& prefix, std::uint64_t count,
                              const std::string& suffix) {
  // Zeroed allocator fields make zlib use its default memory functions.
  z_stream zs = {};
  EXPECT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
  std::vector<unsigned char> out(1 << 16);
  auto feed = [&](const std::string& data, int flush) {
    std::string packed;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    // A full output buffer means that deflate may hold more, so it is called again with the same
    // flush until it leaves room.
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, flush);
      packed.append(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
    return packed;
  };
  std::string packed = feed(prefix, Z_FULL_FLUSH);
  // The full flush before it keeps this piece from referring back to the prefix, and the one at
  // its end stops it on a byte boundary; both are needed for the copies to be joined. 2 GiB takes
  // 2048 copies.
  const std::string mebibyte = feed(std::string(1 << 20, ' '), Z_FULL_FLUSH);
  for (std::uint64_t done = 0; done < count; done += 1 << 20) packed += mebibyte;
  packed += feed(suffix, Z_FINISH);
  deflateEnd(&zs);
  return packed;
}

// An object stream that inflates to gigabytes is read only up to a limit:
// what lies within it is found, what lies beyond is not, and either way
// the answer comes at once.
TEST(PdfStructure, InflatingStopsAtALimit) {
  constexpr std::uint64_t kBlanks = std::uint64_t{2} << 30;
  const std::string node = "<</Type/Pages/Count 7>>";
  const struct {
    const char* what;
    bool nodeFirst;
    int pages;
  } cases[] = {{"node before 2 GiB of blanks", true, 7}, {"node after them", false, 0}};
  TempDir dir;
  for (const auto& c : cases) {
    // Offsets count from /First, the end of the header. The node is therefore at 0 when it comes
    // first, and at exactly kBlanks, 2147483648, when the blanks fill the space before it.
    const std::string header = c.nodeFirst ? "2 0 " : "2 " + std::to_string(kBlanks) + " ";
    PdfBuilder pdf;
    pdf.object(1, "<< /Pages 2 0 R >>");
    pdf.stream(
        3, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " /Filter /FlateDecode",
        deflateWithBlanks(header + (c.nodeFirst ? node : ""), kBlanks, c.nodeFirst ? "" : node));
    pdf.end(pdf.xrefStream(4, {{1, 1, pdf.offsets[1], 0}, {2, 2, 3, 0}, {3, 1, pdf.offsets[3], 0}},
                           "/Root 1 0 R"));
    // Started after the file's bytes are built, so the limit covers writing the file and counting
    // its pages, not the compression.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(countBytes(dir, pdf.bytes), c.pages) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
  }
}

}  // namespace
