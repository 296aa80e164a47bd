// SPDX-License-Identifier: Apache-2.0
// What a conversion would do, shown without doing it (-n).
#ifndef BROVANTA_JOBS_PREVIEW_CONVERSION_H_
#define BROVANTA_JOBS_PREVIEW_CONVERSION_H_

#include "core/conversion-settings.h"
#include "core/ordered-output.h"
#include "jobs/file-conversion.h"
#include "jobs/run-report.h"

enum class Preview {
  // The command was echoed, and "<<<IN => OUT would be converted." after it.
  WouldBeConverted,
  // A conversion would fail before its converter started; reported as
  // convertFile reports it.
  Refused,
};

// Composes and checks the command for file as convertFile does, and
// echoes it, but runs nothing, makes nothing and removes nothing; the
// outcome goes to report (nullptr: nowhere). Ends the process when the
// archiver is needed and cannot be found, as a run would.
Preview previewConversion(const ConversionSettings& settings, const FileConversion& file,
                          OrderedOutput& output, RunReport* report);

#endif  // BROVANTA_JOBS_PREVIEW_CONVERSION_H_
