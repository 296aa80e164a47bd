// SPDX-License-Identifier: Apache-2.0
// One long document on several places (-jobs=N): Ghostscript renders on
// one processor, so a document of many pages may be cut into page ranges,
// each converted by a process of its own into the conversion's temporary
// directory, under names of its own numbered from 1. Only once every range
// has finished are its pages renamed to the numbers one process gives
// them; the conversion then checks and puts them in place as any other.
#ifndef BROVANTA_JOBS_PAGE_RANGES_H_
#define BROVANTA_JOBS_PAGE_RANGES_H_

#include <string>
#include <vector>

#include "host/files.h"
#include "jobs/conversion-recipe.h"
#include "jobs/output-set.h"

struct PageRange {
  int firstPage = 0;
  int lastPage = 0;   // 0: on to the document's end
  OutputSet outputs;  // what this range's converter writes
  std::string commandLine;
};

// A range is worth a converter of its own from this many pages: below it,
// the start of one more Ghostscript (about 60 ms, with the fonts and, for
// PostScript, the interpreting of the pages before the range) costs about
// what its pages would gain. That holds where nothing else could use the
// places: a single named file.
constexpr int kLeastPagesPerRange = 12;
// In a batch the files that follow would use the places anyway, and every
// range's start-up is work added: it must stay a small share of a range.
constexpr int kLeastPagesPerBatchRange = 40;

// How many ranges a conversion that writes outputs (in the temporary
// directory) is cut into with places converters free: 1 (one process) but
// for Ghostscript writing a raster type page by page, from a declared
// count of at least twice the least pages of a range (of a batch file's
// range when filesMayFollow), and handed-on words that choose neither
// pages, a device nor an output file of their own.
int pageRangeCount(const ConversionRecipe& recipe, const OutputSet& outputs, int places,
                   bool filesMayFollow);

// The count ranges of outputs' declared pages, in page order, as even as
// whole pages allow, the last one open to the end (a document may hold
// more pages than it declares); each writes into outputs' directory under
// its own base name, made from baseName. The command lines are left
// empty.
std::vector<PageRange> pageRanges(const OutputSet& outputs, const std::string& baseName, int count);

// Ghostscript's switches that choose range's pages, beginning with a
// blank.
std::string pageRangeSwitches(const PageRange& range);

// Renames the pages every range wrote in the held temporary directory, in
// page order, to the names outputs gives them when one process writes
// them all. Returns false, with
// *problem set to one sentence naming the file, when a rename fails.
bool gatherRangePages(const std::vector<PageRange>& ranges, const OutputSet& outputs,
                      OpenDirectory* held, std::string* problem);

#endif  // BROVANTA_JOBS_PAGE_RANGES_H_
