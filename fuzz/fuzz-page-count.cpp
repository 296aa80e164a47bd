// SPDX-License-Identifier: Apache-2.0
// Page counting on arbitrary file bytes, checked against the slow
// reference of tests/support/reference-page-count.h. Both rules of the program must give
// its result, with their own block size and with a small one that puts
// block boundaries all over the input. For PDF the structure reader comes
// first: where it gives a count (never less than 0), the rule must give
// that count, and the reference's where it gives none. Any difference
// aborts; the sanitizers stop any fault of the structure reader on
// whatever the bytes hold.
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/page-count.h"
#include "formats/pdf-structure.h"
#include "host/files.h"
#include "support/reference-page-count.h"

namespace {

// The input as a file that lives in memory, never on a disk, reopened by
// its path under /proc for each count.
struct MemoryFile {
  int descriptor;
  std::string path;

  MemoryFile() : descriptor(::memfd_create("fuzz-page-count", 0)) {
    if (descriptor < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path = "/proc/self/fd/" + std::to_string(descriptor);
  }

  void write(const std::uint8_t* data, std::size_t size) const {
    if (::ftruncate(descriptor, 0) != 0 ||
        (size > 0 && ::pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))) {
      std::perror(path.c_str());
      std::abort();
    }
  }
};

void expectCount(const char* rule, std::size_t blockSize, int got, int expected) {
  if (got == expected) return;
  std::fprintf(stderr, "%s rule with blocks of %zu bytes: %d, the reference gives %d\n", rule,
               blockSize, got, expected);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MemoryFile file;
  file.write(data, size);

  const int postScript = referencePostScriptPages(data, size);
  int pdf = 0;
  {
    InputFile* opened = nullptr;
    if (hostOpenInputFile(file.path, &opened) != OpenInputResult::Opened) {
      std::fprintf(stderr, "cannot open %s\n", file.path.c_str());
      std::abort();
    }
    InputFileHolder holder(opened);
    pdf = readPdfPageTreeCount(holder.get());
    if (pdf < 0) {
      std::fprintf(stderr, "the structure reader gives %d\n", pdf);
      std::abort();
    }
  }
  if (pdf == 0) pdf = referencePdfPages(data, size);
  expectCount("PostScript", kPageCountBlockSize, countPostScriptPages(file.path), postScript);
  expectCount("PDF", kPageCountBlockSize, countPdfPages(file.path), pdf);

  // Small blocks, 1 to 16 bytes, chosen by the input so that every size
  // meets every marker position.
  const std::size_t blockSize = 1 + (size == 0 ? 0 : data[size - 1] % 16);
  expectCount("PostScript", blockSize, countPostScriptPagesInBlocks(file.path, blockSize),
              postScript);
  expectCount("PDF", blockSize, countPdfPagesInBlocks(file.path, blockSize), pdf);
  return 0;
}
