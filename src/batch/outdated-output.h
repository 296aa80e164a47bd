// SPDX-License-Identifier: Apache-2.0
// The make-like test of -update: whether a finished output is older than
// its input.
#ifndef BROVANTA_BATCH_OUTDATED_OUTPUT_H_
#define BROVANTA_BATCH_OUTDATED_OUTPUT_H_

#include "core/conversion-settings.h"
#include "jobs/file-conversion.h"

// True when the output files that prove file converted (finishedOutput:
// the output, or ImageMagick's first scene when the output is missing or
// empty; the first and the last page of page-numbered output) are each at
// least as new as the input; equal times count as current, as with make.
// False when the input's time or one of theirs cannot be read. Called
// after the skip test has found them.
bool outputIsCurrent(const ConversionSettings& settings, const FileConversion& file);

#endif  // BROVANTA_BATCH_OUTDATED_OUTPUT_H_
