// SPDX-License-Identifier: Apache-2.0
// Prints the page count of each file named on the command line, one line
// each: the PostScript rule for names ending in ".ps", the PDF rule for
// all others. The benchmarks time it as a whole process.
#include <cstdio>
#include <string>

#include "formats/page-count.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const bool postScript = path.size() > 3 && path.compare(path.size() - 3, 3, ".ps") == 0;
    std::printf("%d\n", postScript ? countPostScriptPages(path) : countPdfPages(path));
  }
  return 0;
}
