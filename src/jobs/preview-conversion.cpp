// SPDX-License-Identifier: Apache-2.0
#include "jobs/preview-conversion.h"

#include "core/end-run.h"
#include "jobs/convert-file.h"

// Runs only the preparation step of a conversion and turns its answer into a preview: a ready one
// is announced on output and recorded, a failed one goes to the report alone, and EndsRun ends the
// process through endRun.
Preview previewConversion(const ConversionSettings& settings, const FileConversion& file,
                          OrderedOutput& output, RunReport* report) {
  PreparedConversion prepared;
  switch (prepareConversion(settings, file, output, &prepared)) {
    case Preparation::Ready:
      break;
    case Preparation::Failed:
      if (report != nullptr) report->refused(file);
      return Preview::Refused;
    case Preparation::EndsRun:
      endRun();
  }
  output.print("<<<%s => %s would be converted.\n", prepared.inputPath.c_str(),
               prepared.outputPath.c_str());
  if (report != nullptr) report->previewed(prepared);
  return Preview::WouldBeConverted;
}
