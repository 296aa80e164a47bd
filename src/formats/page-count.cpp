// SPDX-License-Identifier: Apache-2.0
#include "formats/page-count.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ascii-case.h"
#include "formats/pdf-structure.h"
#include "host/files.h"
#include "host/platform.h"

namespace {

// A marker and the place of the byte that the search looks for first: a
// byte that is rare where the marker is sought. PDF content written as
// text has a '/' every few bytes, which would stop the search at every
// name; 'y' and 'C' stand there seldom.
struct Marker {
  const char* text;
  std::size_t length;
  std::size_t anchor;
};

constexpr Marker kPostScriptMarker = {"%%Pages: ", 9, 0};
constexpr Marker kPagesNodeMarker = {"/Type /Pages", 12, 2};
constexpr Marker kCountMarker = {"/Count ", 7, 1};
// The start of every DSC comment of PostScript; what follows is looked at
// in place (lookingAt), up to kLongestMarker bytes from the "%%".
constexpr Marker kCommentMarker = {"%%", 2, 0};
constexpr std::size_t kLongestMarker = 16;

// A file read front to back in blocks. Bytes from `position` to `end` of
// the buffer are the ones not yet consumed; a failed search keeps the tail
// that may still begin a marker and reads the next block behind it.
struct BlockReader {
  InputFile* file;
  char* buffer;  // room for blockSize + kLongestMarker - 1 bytes
  std::size_t blockSize;
  std::uint64_t offset = 0;  // of the next byte to read from the file
  std::size_t position = 0;
  std::size_t end = 0;
  bool ended = false;              // the file gave its last byte, or a read failed
  std::uint64_t bufferOffset = 0;  // of buffer[0] in the file
  char before = '\n';  // the byte before buffer[0]; the file's start counts as a line end
  // Blocks smaller than kPageCountBlockSize, which only tests ask for, are
  // served from bytes read ahead a whole block at a time, so that they do
  // not cost one read of the file each.
  std::vector<char> ahead = {};
  std::size_t aheadPosition = 0;
};

// Reads up to size bytes of the file into to, through the read-ahead for
// small blocks; fewer only at the end of the file or on a read error.
std::size_t readFile(BlockReader& reader, char* to, std::size_t size) {
  if (reader.blockSize == kPageCountBlockSize) {
    const std::size_t got = hostReadInputFile(reader.file, reader.offset, to, size);
    reader.offset += got;
    return got;
  }
  std::size_t done = 0;
  while (done < size) {
    if (reader.aheadPosition == reader.ahead.size()) {
      reader.ahead.resize(kPageCountBlockSize);
      reader.ahead.resize(hostReadInputFile(reader.file, reader.offset, reader.ahead.data(),
                                            kPageCountBlockSize));
      reader.offset += reader.ahead.size();
      reader.aheadPosition = 0;
      if (reader.ahead.empty()) break;
    }
    const std::size_t take = std::min(size - done, reader.ahead.size() - reader.aheadPosition);
    std::memcpy(to + done, reader.ahead.data() + reader.aheadPosition, take);
    reader.aheadPosition += take;
    done += take;
  }
  return done;
}

// Moves the bytes from keepFrom on to the start of the buffer and appends
// the next block. False when the file had nothing more to give.
bool readNextBlock(BlockReader& reader, std::size_t keepFrom) {
  if (reader.ended) return false;
  const std::size_t kept = reader.end - keepFrom;
  if (keepFrom > 0) reader.before = reader.buffer[keepFrom - 1];
  reader.bufferOffset += keepFrom;
  std::memmove(reader.buffer, reader.buffer + keepFrom, kept);
  const std::size_t got = readFile(reader, reader.buffer + kept, reader.blockSize);
  // A short read means the end of the file or a read error: stop either way.
  if (got < reader.blockSize) reader.ended = true;
  reader.position = 0;
  reader.end = kept + got;
  return got > 0;
}

// First place of marker wholly inside [from, to), or nullptr. memchr
// finds the candidates by their anchor byte, in file order, and memcmp
// confirms them.
const char* findMarker(const char* from, const char* to, const Marker& marker) {
  const std::size_t n = marker.length;
  if (static_cast<std::size_t>(to - from) < n) return nullptr;
  const char* anchor = from + marker.anchor;        // of the first candidate
  const char* lastAnchor = to - n + marker.anchor;  // of the last one
  while (anchor <= lastAnchor) {
    const void* hit = std::memchr(anchor, marker.text[marker.anchor],
                                  static_cast<std::size_t>(lastAnchor - anchor) + 1);
    if (hit == nullptr) return nullptr;
    const char* candidate = static_cast<const char*>(hit) - marker.anchor;
    if (std::memcmp(candidate, marker.text, n) == 0) return candidate;
    anchor = static_cast<const char*>(hit) + 1;
  }
  return nullptr;
}

// Searches the rest of the file for marker. True, with the reader just
// past it, when found; false when the file ended first.
bool scanForMarker(BlockReader& reader, const Marker& marker) {
  const std::size_t n = marker.length;
  for (;;) {
    const char* found =
        findMarker(reader.buffer + reader.position, reader.buffer + reader.end, marker);
    if (found != nullptr) {
      reader.position = static_cast<std::size_t>(found - reader.buffer) + n;
      return true;
    }
    // The last n - 1 unread bytes may be the start of a marker that the
    // next block completes.
    const std::size_t unread = reader.end - reader.position;
    const std::size_t keepFrom = unread >= n ? reader.end - (n - 1) : reader.position;
    if (!readNextBlock(reader, keepFrom)) return false;
  }
}

// The next unread byte, or EOF.
int peekByte(BlockReader& reader) {
  if (reader.position == reader.end && !readNextBlock(reader, reader.end)) return EOF;
  return static_cast<unsigned char>(reader.buffer[reader.position]);
}

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads a decimal integer at the reader's place, as a stream would: white
// space and a sign are consumed, then every digit; the first other byte is
// left unread. False when no digit follows. Saturates at INT_MAX / INT_MIN.
bool readInteger(BlockReader& reader, int* value) {
  int c = peekByte(reader);
  while (isBlank(c)) {
    ++reader.position;
    c = peekByte(reader);
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++reader.position;
    c = peekByte(reader);
  }
  if (!isAsciiDigit(c)) return false;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long magnitude = 0;
  while (isAsciiDigit(c)) {
    magnitude = std::min(limit, magnitude * 10 + (c - '0'));
    ++reader.position;
    c = peekByte(reader);
  }
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// Opens the file to be counted. Only a regular file is read: anything else
// (a FIFO, a device, a directory) declares no count, so its result is 0
// where a file that cannot be opened gives -1.
OpenInputResult openForCount(const std::string& path, InputFile** file) {
  if (path.size() > kMaxPathLength) return OpenInputResult::CannotOpen;
  return hostOpenInputFile(path, file);
}

int resultWithoutFile(OpenInputResult result) {
  return result == OpenInputResult::NotARegularFile ? 0 : -1;
}

std::size_t usableBlockSize(std::size_t blockSize) {
  return std::min(std::max<std::size_t>(blockSize, 1), kPageCountBlockSize);
}

// True, with the reader past it, when the unread bytes begin with text.
bool consumeText(BlockReader& reader, const char* text) {
  for (; *text != '\0'; ++text) {
    if (peekByte(reader) != static_cast<unsigned char>(*text)) return false;
    ++reader.position;
  }
  return true;
}

// True when the unread bytes begin with marker; nothing is consumed. Reads
// on until the marker's length is buffered or the file has ended.
bool lookingAt(BlockReader& reader, const Marker& marker) {
  while (reader.end - reader.position < marker.length) {
    if (!readNextBlock(reader, reader.position)) return false;
  }
  return std::memcmp(reader.buffer + reader.position, marker.text, marker.length) == 0;
}

// Consumes marker when the unread bytes begin with it.
bool consumeMarker(BlockReader& reader, const Marker& marker) {
  if (!lookingAt(reader, marker)) return false;
  reader.position += marker.length;
  return true;
}

// DSC comments that count only at the start of a line.
constexpr Marker kPageMarker = {"%%Page:", 7, 0};
constexpr Marker kBeginDocumentMarker = {"%%BeginDocument", 15, 0};
constexpr Marker kEndDocumentMarker = {"%%EndDocument", 13, 0};

// A count that defers to the trailer takes the last "%%Pages: " standing
// wholly within the file's final kTrailerBytes.
constexpr std::uint64_t kTrailerBytes = 64 * 1024;

// The PostScript count, in one pass over the file: the larger of the
// number after the first "%%Pages: " (or, when that says "(atend)", after
// the trailer's) and the number of "%%Page:" lines. Files joined with cat
// keep the first file's "%%Pages:", while every page keeps its "%%Page:".
// The lines of a document embedded between "%%BeginDocument" and
// "%%EndDocument" (an EPS figure, which may carry its own "%%Page: 1 1")
// are not pages of the file. A file without "%%Page:" lines keeps its
// declared number as written.
int countPostScriptComments(BlockReader& reader) {
  bool metFirst = false;
  bool defers = false;
  int declared = 0;
  int last = 0;  // the last "%%Pages: "'s number, 0 when it holds none
  std::uint64_t lastAt = 0;
  int pageLines = 0;
  int embedded = 0;  // depth of %%BeginDocument
  while (scanForMarker(reader, kCommentMarker)) {
    reader.position -= kCommentMarker.length;
    const char before = reader.position > 0 ? reader.buffer[reader.position - 1] : reader.before;
    const bool lineStart = before == '\n' || before == '\r';
    const std::uint64_t at = reader.bufferOffset + reader.position;
    if (consumeMarker(reader, kPostScriptMarker)) {
      int number = 0;
      const bool hasNumber = readInteger(reader, &number);
      if (!metFirst) {
        metFirst = true;
        declared = hasNumber ? number : 0;
        defers = !hasNumber && consumeText(reader, "(atend)");
      }
      last = hasNumber ? number : 0;
      lastAt = at;
    } else if (lineStart && consumeMarker(reader, kPageMarker)) {
      if (embedded == 0 && pageLines < INT_MAX) ++pageLines;
    } else if (lineStart && consumeMarker(reader, kBeginDocumentMarker)) {
      if (embedded < INT_MAX) ++embedded;
    } else if (lineStart && consumeMarker(reader, kEndDocumentMarker)) {
      if (embedded > 0) --embedded;
    } else {
      ++reader.position;  // "%%%Pages: " holds a comment one byte on
    }
  }
  int pages = declared;
  if (defers) {
    const std::uint64_t size = hostInputFileSize(reader.file);
    pages = lastAt + kTrailerBytes >= size ? last : 0;
  }
  return pageLines > 0 && pageLines > pages ? pageLines : pages;
}

// Opens path and hands count a reader of its blocks; what a file that
// cannot be counted gives otherwise (-1 or 0).
template <typename Count>
int countInBlocks(const std::string& path, std::size_t blockSize, Count count) {
  InputFile* opened = nullptr;
  const OpenInputResult result = openForCount(path, &opened);
  if (result != OpenInputResult::Opened) return resultWithoutFile(result);
  InputFileHolder file(opened);
  char buffer[kPageCountBlockSize + kLongestMarker - 1];
  BlockReader reader{file.get(), buffer, usableBlockSize(blockSize)};
  return count(reader);
}

}  // namespace

int countPostScriptPagesInBlocks(const std::string& path, std::size_t blockSize) {
  return countInBlocks(path, blockSize,
                       [](BlockReader& reader) { return countPostScriptComments(reader); });
}

int countPdfPagesInBlocks(const std::string& path, std::size_t blockSize) {
  return countInBlocks(path, blockSize, [](BlockReader& reader) {
    // The structure names the page tree's root, also where the scan would
    // pair a node with another object's count (keys written in sorted
    // order, /Count before /Type) or count a tree that a later update
    // replaced. Only the end of the file and the objects on the way are
    // read.
    const int declared = readPdfPageTreeCount(reader.file);
    if (declared != 0) return declared;
    int pages = 0;
    // Every page-tree node is paired with the first count after it; the
    // root holds the largest.
    while (scanForMarker(reader, kPagesNodeMarker) && scanForMarker(reader, kCountMarker)) {
      int count = 0;
      if (readInteger(reader, &count) && count >= pages) pages = count;
    }
    return pages;
  });
}

int countPostScriptPages(const std::string& path) {
  return countPostScriptPagesInBlocks(path, kPageCountBlockSize);
}

int countPdfPages(const std::string& path) {
  return countPdfPagesInBlocks(path, kPageCountBlockSize);
}

int countPages(const std::string& directory, const std::string& baseName, const std::string& type) {
  if (equalsIgnoringCase(type, "ps")) {
    return countPostScriptPages(directory + baseName + "." + type);
  }
  if (equalsIgnoringCase(type, "pdf")) return countPdfPages(directory + baseName + "." + type);
  return 0;
}

bool beginsAsPdf(const std::string& path) {
  if (path.size() > kMaxPathLength) return false;
  InputFile* file = nullptr;
  if (hostOpenInputFile(path, &file) != OpenInputResult::Opened) return false;
  constexpr char kStart[] = "%PDF-";
  char start[sizeof kStart - 1];
  const bool pdf = hostReadInputFile(file, 0, start, sizeof start) == sizeof start &&
                   std::memcmp(start, kStart, sizeof start) == 0;
  hostCloseInputFile(file);
  return pdf;
}
