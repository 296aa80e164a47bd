// SPDX-License-Identifier: Apache-2.0
// One conversion through the conversion queue, as a run of one named file
// makes it, for tests that drive the jobs layer directly.
#ifndef BROVANTA_TESTS_SUPPORT_CONVERT_ONE_FILE_H_
#define BROVANTA_TESTS_SUPPORT_CONVERT_ONE_FILE_H_

#include "jobs/conversion.h"
#include "jobs/file-conversion.h"
#include "jobs/run-plan.h"

// Converts file with one place and no report file: Finished when the
// conversion finished, Failed when it failed or was refused.
ConversionOutcome convertOneFile(const RunPlan& plan, const FileConversion& file);

#endif  // BROVANTA_TESTS_SUPPORT_CONVERT_ONE_FILE_H_
