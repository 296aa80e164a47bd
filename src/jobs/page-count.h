// The page count that a PostScript or PDF file declares in its text.
#ifndef BROVANTA_JOBS_PAGE_COUNT_H_
#define BROVANTA_JOBS_PAGE_COUNT_H_

#include <string>

// Page count of directory + baseName + "." + type: the PostScript rule for
// type "ps", the PDF rule for "pdf" (case ignored), 0 for any other type
// (the file is not opened). -1 when the file cannot be opened, 0 when it
// declares no count.
int countPages(const std::string& directory, const std::string& baseName, const std::string& type);

// The integer after the first "%%Pages: " of the file; 0 when there is
// none, -1 when the file cannot be opened.
int countPostScriptPages(const std::string& path);

// The largest integer after a "/Count " that follows a "/Type /Pages",
// over the whole file; 0 when there is none, -1 when the file cannot be
// opened.
int countPdfPages(const std::string& path);

#endif  // BROVANTA_JOBS_PAGE_COUNT_H_
