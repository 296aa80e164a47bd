// SPDX-License-Identifier: Apache-2.0
// Converting every matching file of a directory and, on request, of its
// subdirectories at any depth, mirrored under the output directory.
#ifndef BROVANTA_BATCH_CONVERT_DIRECTORY_H_
#define BROVANTA_BATCH_CONVERT_DIRECTORY_H_

#include <string>

#include "core/ordered-output.h"
#include "jobs/conversion-queue.h"
#include "jobs/run-plan.h"
#include "jobs/run-report.h"

// Converts the files of inputDirectory whose names match searchBaseName +
// "." + settings.inputType (wildcards "*" and "?") into outputDirectory,
// each output named after its input, and with searchSubdirectories those
// of every subdirectory, depth first, reporting each step on output. Both
// directory texts are empty or end with kDirSeparator.
//
// Returns the number of failures of the tree, leaving out the conversions
// that queue started, whose outcome the queue counts (and the closing
// lines once they have finished): a conversion that failed before its
// converter could start counts as one; so do these,
// reported with its line: a file or subdirectory passed over because its
// path text is longer than kMaxPathLength, a listed entry that is neither
// a regular file nor a directory, or whose name is a device name or no
// name of a file of its directory (hostClassifyListedName), and a
// directory that exists but cannot be read. Each directory is walked at
// most once per run: a subdirectory that is already being walked or has
// been walked (reached again through a link) or that is the top-level
// output directory is passed over with a warning, and counts as none.
// Returns after every conversion has finished. Skipped files, passed-over
// entries and unreadable directories go to report, the conversions through
// queue. With settings.dryRun no output directory is made.
int convertDirectory(const RunPlan& plan, const std::string& inputDirectory,
                     const std::string& searchBaseName, const std::string& outputDirectory,
                     ConversionQueue& queue, OrderedOutput& output, RunReport& report);

#endif  // BROVANTA_BATCH_CONVERT_DIRECTORY_H_
