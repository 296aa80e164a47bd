// SPDX-License-Identifier: Apache-2.0
#include "support/convert-one-file.h"

#include "core/ordered-output.h"
#include "core/progress-line.h"
#include "jobs/conversion-queue.h"
#include "jobs/run-report.h"

// Refusal by start gives Failed at once; otherwise finishAll comes before the failure count is
// read, so the answer rests on the ended conversion. The queue has one place.
ConversionOutcome convertOneFile(const RunPlan& plan, const FileConversion& file) {
  ProgressLine progress(false);
  RunReport report(plan.settings.dryRun, progress);
  OrderedOutput output;
  ConversionQueue queue(plan, 1, output, report);
  if (queue.start(file) != QueuedConversion::Started) return ConversionOutcome::Failed;
  queue.finishAll();
  return queue.failedConversions() == 0 ? ConversionOutcome::Finished : ConversionOutcome::Failed;
}
