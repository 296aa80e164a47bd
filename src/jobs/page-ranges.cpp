// SPDX-License-Identifier: Apache-2.0
#include "jobs/page-ranges.h"

#include <algorithm>

#include "core/ascii-case.h"
#include "core/ghostscript-device.h"
#include "host/files.h"

namespace {

// Handed-on words that decide which pages are written (the recipe's
// page selection, argument files read), by which device, into which file:
// one process must then write the document as a whole.
bool choosesPagesOrOutput(const ConversionRecipe& recipe) {
  if (!recipe.pages.whole()) return true;
  for (const std::string& word : recipe.ghostscriptWords) {
    const std::string lower = asciiLowerCopy(word);
    for (const char* prefix : {"-sdevice", "-soutputfile", "-o"}) {
      if (lower.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) return true;
    }
  }
  return false;
}

}  // namespace

int pageRangeCount(const ConversionRecipe& recipe, const OutputSet& outputs, int places,
                   bool filesMayFollow) {
  if (places < 2 || recipe.kind != EngineKind::Ghostscript ||
      outputs.naming() != OutputNaming::Pages || !ghostscriptWritesRaster(recipe.outputType) ||
      choosesPagesOrOutput(recipe)) {
    return 1;
  }
  const int least = filesMayFollow ? kLeastPagesPerBatchRange : kLeastPagesPerRange;
  return std::max(1, std::min(places, outputs.declaredPages() / least));
}

std::vector<PageRange> pageRanges(const OutputSet& outputs, const std::string& baseName,
                                  int count) {
  std::vector<PageRange> ranges;
  const int pages = outputs.declaredPages();
  int first = 1;
  for (int index = 0; index < count; ++index) {
    const int size = pages / count + (index < pages % count ? 1 : 0);
    PageRange range;
    range.firstPage = first;
    range.lastPage = index + 1 < count ? first + size - 1 : 0;
    // Not one of the document's own names: those begin with baseName.
    range.outputs = outputs.withBaseName("range" + std::to_string(index + 1) + "-" + baseName);
    ranges.push_back(range);
    first += size;
  }
  return ranges;
}

std::string pageRangeSwitches(const PageRange& range) {
  std::string switches = " -dFirstPage=" + std::to_string(range.firstPage);
  if (range.lastPage != 0) switches += " -dLastPage=" + std::to_string(range.lastPage);
  return switches;
}

bool gatherRangePages(const std::vector<PageRange>& ranges, const OutputSet& outputs,
                      OpenDirectory* held, std::string* problem) {
  // Each range numbers its pages from 1; a range that wrote fewer than it
  // was given (a document shorter than it declares) moves the next ones
  // up, as one process would number them.
  int page = outputs.firstNumber();
  for (const PageRange& range : ranges) {
    for (int number = range.outputs.firstNumber();; ++number) {
      const std::string fromName = range.outputs.numberedName(number);
      if (hostEntryFactsIn(held, fromName).type != EntryType::RegularFile) break;
      const std::string toName = outputs.numberedName(page);
      if (!hostMoveEntry(held, fromName, held, toName)) {
        *problem = "Cannot rename " + range.outputs.path(fromName) + " to " + outputs.path(toName);
        return false;
      }
      ++page;
    }
  }
  return true;
}
