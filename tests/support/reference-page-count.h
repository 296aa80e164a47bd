// SPDX-License-Identifier: Apache-2.0
// A slow reference for the page counts that the program reads from
// PostScript and PDF text, shared by the unit tests and the fuzz target.
//
// It reads the bytes one at a time through a window exactly as long as the
// marker, slid by one byte per byte read, and reads the number after a
// marker one byte at a time; it shares no code with the block scanner. A
// first PostScript count that defers to the trailer ("(atend)") is looked
// up the same way in the last 64 KiB. The "%%Page:" lines are counted by
// looking at the start of every line.
#ifndef BROVANTA_TESTS_SUPPORT_REFERENCE_PAGE_COUNT_H_
#define BROVANTA_TESTS_SUPPORT_REFERENCE_PAGE_COUNT_H_

#include <cstddef>
#include <cstdint>

// The count after the first "%%Pages: ", or after the last one when the
// first defers, or the number of "%%Page:" lines outside embedded
// documents when there are more of those; 0 when there is neither.
int referencePostScriptPages(const std::uint8_t* data, std::size_t size);

// The largest count after a "/Count " that follows a "/Type /Pages"; 0
// when there is none.
int referencePdfPages(const std::uint8_t* data, std::size_t size);

#endif  // BROVANTA_TESTS_SUPPORT_REFERENCE_PAGE_COUNT_H_
