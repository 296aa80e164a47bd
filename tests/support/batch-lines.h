// SPDX-License-Identifier: Apache-2.0
// The lines that the batch prints over .ps input, and a one-page
// PostScript input, shared by the end-to-end tests of the batch.
#ifndef BROVANTA_TESTS_SUPPORT_BATCH_LINES_H_
#define BROVANTA_TESTS_SUPPORT_BATCH_LINES_H_

#include <string>

// A one-page PostScript file, so that Ghostscript's output is not numbered.
inline const char kOnePage[] = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n";

inline const std::string kTopStart = ">>>>>>Processing .ps files in current directory...\n";
inline const std::string kTopDone =
    "All .ps files in current directory have been converted successfully!\n";
inline const std::string kNoFile = "No any .ps file is found!\n";
inline const std::string kAllSubdirectories =
    "All .ps files in all subdirectories have been converted successfully!\n";

// A subdirectory announced by its parent, then by its own call.
inline std::string enter(const std::string& directory) {
  return ">>>>>>Processing .ps files in subdirectory " + directory +
         "...\n>>>>>>Processing .ps files in directory " + directory + "...\n";
}

inline std::string leave(const std::string& directory) {
  return "<<<<<<All .ps files in subdirectory " + directory + " have been convertedsuccessfully!\n";
}

inline std::string filesDone(const std::string& directory) {
  return "All .ps files in directory " + directory + " have been converted successfully!\n";
}

#endif  // BROVANTA_TESTS_SUPPORT_BATCH_LINES_H_
