// SPDX-License-Identifier: Apache-2.0
// The page count that a PostScript or PDF file declares.
//
// PDF: the /Count of the page tree's root as the document structure
// declares it (formats/pdf-structure.h): newest cross-reference section
// first, /Root, /Pages, /Count, also out of compressed object streams.
// Only the end of the file and the few objects on the way are read. When
// the structure cannot be followed, the plain scan below gives the count.
//
// The plain scan reads the file as raw bytes, front to back, in blocks of
// fixed size, so memory does not grow with the file. The markers are
// matched byte for byte with case respected: "%%Pages: " for PostScript;
// "/Type /Pages" followed, anywhere later, by "/Count " for PDF. The number
// after a marker is read like a decimal integer of C: leading blanks, tabs,
// CR, LF, FF and VT skipped, an optional sign, then the digits. A number
// too large for int is saturated: every digit is consumed and the value is
// INT_MAX (INT_MIN for a negative one).
//
// PostScript whose first "%%Pages: " is followed by "(atend)" takes the
// count of the last "%%Pages: " of its final 64 KiB (the trailer's), read
// in the same way; 0 when there is none. The same pass counts the
// "%%Page:" comments at the start of a line, leaving out those between
// "%%BeginDocument" and "%%EndDocument" (an embedded figure's), and the
// larger of the two is the count: files joined with cat keep the first
// file's "%%Pages:". So a PostScript file is read to its end.
//
// Only regular files are read. A path that names anything else (a FIFO, a
// device, a directory) is opened without blocking and gives 0; it is
// never read. A path longer than kMaxPathLength (host/platform.h) is never
// handed to the host; it counts as a file that cannot be opened (-1).
#ifndef BROVANTA_FORMATS_PAGE_COUNT_H_
#define BROVANTA_FORMATS_PAGE_COUNT_H_

#include <cstddef>
#include <string>

// Page count of directory + baseName + "." + type: the PostScript rule for
// type "ps", the PDF rule for "pdf" (case ignored), 0 for any other type
// (the file is not opened). -1 when the file cannot be opened, 0 when it
// declares no count.
int countPages(const std::string& directory, const std::string& baseName, const std::string& type);

// The integer after the first "%%Pages: " of the file, or the trailer's
// when that one defers it, or the number of "%%Page:" lines when there
// are more of them; 0 when there is neither, -1 when the file cannot be
// opened.
int countPostScriptPages(const std::string& path);

// The count of the document structure or, when that cannot be followed,
// the largest integer after a "/Count " that follows a "/Type /Pages" over
// the whole file; 0 when neither gives one, -1 when the file cannot be
// opened.
int countPdfPages(const std::string& path);

// True when the file begins as a PDF file does ("%PDF-"), which
// Ghostscript then reads as PDF whatever its name; false for anything
// else, and when it cannot be opened or is no regular file.
bool beginsAsPdf(const std::string& path);

// ---- For tests -------------------------------------------------------------

// Size of the blocks the counts read; the buffer lives on the stack.
constexpr std::size_t kPageCountBlockSize = 64 * 1024;

// The two rules with the plain scan reading blocks of blockSize bytes (1 to
// kPageCountBlockSize; other values are brought into that range), so that
// tests can place markers and numbers across block boundaries. Results do
// not depend on the block size.
int countPostScriptPagesInBlocks(const std::string& path, std::size_t blockSize);
int countPdfPagesInBlocks(const std::string& path, std::size_t blockSize);

#endif  // BROVANTA_FORMATS_PAGE_COUNT_H_
