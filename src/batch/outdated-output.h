// SPDX-License-Identifier: Apache-2.0
// The make-like test of -update: whether a finished output is older than
// its input.
#ifndef BROVANTA_BATCH_OUTDATED_OUTPUT_H_
#define BROVANTA_BATCH_OUTDATED_OUTPUT_H_

#include <string>

#include "jobs/output-set.h"

// True when the output files that prove outputs finished (the output, or
// ImageMagick's first scene when the output is missing or empty; the first
// and the last page of page-numbered output) are each at least as new as
// inputPath; equal times count as current, as with make. False when the
// input's time or one of theirs cannot be read. Called after the skip test
// has found them.
bool outputIsCurrent(const OutputSet& outputs, const std::string& inputPath);

#endif  // BROVANTA_BATCH_OUTDATED_OUTPUT_H_
