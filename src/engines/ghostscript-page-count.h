// SPDX-License-Identifier: Apache-2.0
// Asking the located Ghostscript how many pages a PDF has, for a file
// whose structure the program's own reader cannot follow (encrypted object
// streams, damage that Ghostscript repairs). One short process that
// renders nothing: -dSAFER, reading permitted for that one file only, its
// name handed over as a parameter's value (-s), never through a shell and
// never as PostScript text.
#ifndef BROVANTA_ENGINES_GHOSTSCRIPT_PAGE_COUNT_H_
#define BROVANTA_ENGINES_GHOSTSCRIPT_PAGE_COUNT_H_

#include <string>
#include <vector>

// How long the question may take when the run sets no time limit.
constexpr int kPageCountSecondsWithoutLimit = 60;

// The page count of the PDF at path as the Ghostscript that
// ghostscriptCommand starts reads it; 0 when it cannot tell: it cannot be
// started, fails, prints no count, is stopped, or runs past
// timeLimitSeconds (kPageCountSecondsWithoutLimit when 0 or less). Also 0,
// without asking, for a path that Ghostscript's list of readable files
// cannot hold exactly (ghostscriptCanPermitReading). Prints nothing.
int askGhostscriptPageCount(const std::string& ghostscriptCommand, const std::string& path,
                            int timeLimitSeconds);

// ---- Parts, for tests -------------------------------------------------------

// True when path, given to --permit-file-read=, permits that file alone:
// not empty, and holding neither the list separator of paths
// (kPathListSeparator), which splits it, nor "*", which Ghostscript takes
// for any text; nor a double quote, which no argument of a started program
// may hold (host/processes.h).
bool ghostscriptCanPermitReading(const std::string& path);

// The arguments that ask for the count of path.
std::vector<std::string> ghostscriptPageCountArguments(const std::string& path);

// Reads the count from what the question printed: the number on the last
// line that carries its mark. False, *pages untouched, when there is no
// such line or its number is not a positive count that int holds.
bool readGhostscriptPageCount(const std::string& output, int* pages);

#endif  // BROVANTA_ENGINES_GHOSTSCRIPT_PAGE_COUNT_H_
