// SPDX-License-Identifier: Apache-2.0
// The one input of a run without a batch, when it is not there.
#ifndef BROVANTA_CLI_MISSING_INPUT_H_
#define BROVANTA_CLI_MISSING_INPUT_H_

#include "core/conversion-settings.h"
#include "core/ordered-output.h"
#include "jobs/file-conversion.h"
#include "jobs/run-report.h"

// True when the system says that file's input does not exist
// (hostIsMissing): then the line "Error: Cannot find the input file NAME!"
// is printed to output, the input is recorded in report as failed, and no
// converter is to be started for it (nor, with -n, shown). An input name
// holding "*", "?" or "[" is the converter's to read (ImageMagick takes
// "*.jpg" and "photo.gif[0]") and is never missing here. report outlives
// the call.
bool refuseMissingInput(const ConversionSettings& settings, const FileConversion& file,
                        OrderedOutput& output, RunReport* report);

#endif  // BROVANTA_CLI_MISSING_INPUT_H_
