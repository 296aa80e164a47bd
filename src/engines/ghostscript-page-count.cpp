// SPDX-License-Identifier: Apache-2.0
#include "engines/ghostscript-page-count.h"

#include <climits>
#include <sstream>

#include "core/run-to-end.h"
#include "engines/ghostscript-device-check.h"
#include "host/platform.h"
#include "host/processes.h"

namespace {

// Begins the line that carries the count, so that whatever else
// Ghostscript prints on standard output (a damaged file's warnings) is
// never taken for it.
constexpr const char* kCountMark = "BrovantaPageCount: ";

}  // namespace

bool ghostscriptCanPermitReading(const std::string& path) {
  return !path.empty() && path.find(kPathListSeparator) == std::string::npos &&
         path.find('*') == std::string::npos && path.find('"') == std::string::npos;
}

std::vector<std::string> ghostscriptPageCountArguments(const std::string& path) {
  // runpdfbegin and pdfpagecount are what every Ghostscript since 8 has
  // for this; 10 and later map them onto their new PDF reader. The file
  // is named by the string BrovantaInput, so no character of its name is
  // read as PostScript.
  return {"-q",
          "-dSAFER",
          "-dNODISPLAY",
          "-dNOPAUSE",
          "-dBATCH",
          "--permit-file-read=" + path,
          "-sBrovantaInput=" + path,
          "-c",
          std::string("BrovantaInput (r) file runpdfbegin (\\n") + kCountMark +
              ") print pdfpagecount = flush quit"};
}

bool readGhostscriptPageCount(const std::string& output, int* pages) {
  std::istringstream lines(output);
  std::string line;
  const std::string mark = kCountMark;
  std::string last;
  bool found = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows line ends
    if (line.compare(0, mark.size(), mark) == 0) {
      last = line.substr(mark.size());
      found = true;
    }
  }
  if (!found || last.empty() || last.size() > 10) return false;
  long long count = 0;
  for (char c : last) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + (c - '0');
  }
  if (count < 1 || count > INT_MAX) return false;
  *pages = static_cast<int>(count);
  return true;
}

int askGhostscriptPageCount(const std::string& ghostscriptCommand, const std::string& path,
                            int timeLimitSeconds) {
  if (!ghostscriptCanPermitReading(path)) return 0;
  ProcessRequest request;
  request.program = ghostscriptProgram(ghostscriptCommand);
  if (request.program.empty()) return 0;
  request.arguments = ghostscriptPageCountArguments(path);
  request.output = ProcessOutput::Captured;
  const int seconds = timeLimitSeconds > 0 ? timeLimitSeconds : kPageCountSecondsWithoutLimit;
  std::string output;
  const ProcessEnd end = runToEndWithin(request, seconds * 1000LL, &output);
  int pages = 0;
  if (end.kind != ProcessEndKind::Exited || end.exitCode != 0) return 0;
  return readGhostscriptPageCount(output, &pages) ? pages : 0;
}
