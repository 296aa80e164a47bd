// SPDX-License-Identifier: Apache-2.0
// The page count that a PDF declares in its document structure: the
// trailer's /Root catalog names the page tree's root node by /Pages, and
// that node's /Count is the number of pages.
//
// The reader starts at the end of the file ("startxref"), takes the last
// cross-reference section there (a classic "xref" table or a
// cross-reference stream), follows /Prev (and /XRefStm of hybrid files) to
// older sections, and reads the few objects on the way to the count, also
// out of compressed object streams (FlateDecode, with the PNG predictors).
// Tokens are read as PDF defines them, so "/Type/Pages/Count 3" is read
// like "/Type /Pages /Count 3". Nothing else of the file is read.
//
// Work and memory are bounded whatever the file holds: sections, object
// look-ups, tokens and inflated bytes all have fixed limits, and a loop in
// /Prev or in references ends at them.
#ifndef BROVANTA_FORMATS_PDF_STRUCTURE_H_
#define BROVANTA_FORMATS_PDF_STRUCTURE_H_

#include "host/files.h"

// The /Count of the page tree's root node of the open file, at most
// INT_MAX. 0 when the structure cannot be followed: no "startxref",
// broken offsets or objects, an unsupported filter, encrypted object
// streams, a limit reached, or no count. The file stays open; it is read
// from wherever needed.
int readPdfPageTreeCount(InputFile* file);

#endif  // BROVANTA_FORMATS_PDF_STRUCTURE_H_
