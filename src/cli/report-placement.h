// SPDX-License-Identifier: Apache-2.0
// Where the -report= file may lie: never over a file the run reads or
// writes. The file is opened (and so emptied) before the first
// conversion, so a report named like an input would destroy it, and one
// named like an output would be converted over, or written over a
// finished output.
#ifndef BROVANTA_CLI_REPORT_PLACEMENT_H_
#define BROVANTA_CLI_REPORT_PLACEMENT_H_

#include <string>

// What the report's path is to the run.
enum class ReportPlacement {
  Apart,
  // One of the inputs: the named input, or with a wildcard a file that the
  // batch would list (with -s in the input tree), by its identity or, when
  // it does not exist yet, by its name matching the pattern.
  AnInput,
  // A name of the output directory (with -s of the output tree) that the
  // run's converters could write: ending in "." and the output type, or
  // the archiver's ".gz" and ".gz.eps".
  AnOutput,
};

// The run's sides as its file specifications give them; directory texts
// are empty or end with kDirSeparator.
struct RunSides {
  std::string inputDirectory;
  std::string inputPattern;  // base name + "." + type, with wildcards for a batch
  std::string outputDirectory;
  std::string outputType;
  bool batch = false;
  bool subdirectories = false;
};

// Looks at reportPath, which need not exist, beside the run. Directories
// compare by their identity (so that other spellings and links count),
// or by their text while they do not exist. Runs nothing and makes
// nothing.
ReportPlacement placeReport(const std::string& reportPath, const RunSides& sides);

#endif  // BROVANTA_CLI_REPORT_PLACEMENT_H_
