// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-completion.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "host/platform.h"
#include "jobs/temporary-directory.h"

// Carries a taken conversion from its number to its outcome, keeping the report, the counting
// lines and the output block in step. The number comes first, then the running count when a
// converter starts, then complete, which settles the outcome, closes the block and notes the
// number. The conversion's own fields (number, counted, block) record how far it has come. The
// free functions at the end word and measure time limits and choose a fallback directory.
void ConversionCompletion::number(TakenConversion& conversion) {
  conversion.number = lines_.numberNext(NumberedOutcome::Running);
}

void ConversionCompletion::countRunning(TakenConversion& conversion) {
  if (conversion.counted) return;
  conversion.counted = true;
  report_.starting(conversion.streams);
}

void ConversionCompletion::complete(TakenConversion& conversion, const ConversionEnd& end) {
  const PreparedConversion& prepared = conversion.prepared;
  // Stays Failed for a refusal, a failed preview and a converter whose outcome is not Finished.
  NumberedOutcome outcome = NumberedOutcome::Failed;
  switch (end.kind) {
    case EndKind::ConverterEnded: {
      const FinishedConversion finished =
          finishConversion(prepared, end.end, output_, conversion.block);
      // A group counts as one conversion running: a file it converted
      // after the first is counted here, to end at once.
      countRunning(conversion);
      report_.ended(prepared, end.end, finished, conversion.started, conversion.streams,
                    end.command);
      if (finished.outcome == ConversionOutcome::Finished) outcome = NumberedOutcome::Finished;
      break;
    }
    case EndKind::NotRun:
      removeTemporaryDirectory(prepared.temporaryHeld.get(), prepared.temporaryDirectory, nullptr,
                               nullptr);
      // Only a conversion that countRunning has reported as starting is taken back from the
      // report.
      if (conversion.counted) report_.dropped();
      outcome = NumberedOutcome::NotRun;
      break;
    case EndKind::Previewed:
      report_.previewed(prepared);
      outcome = NumberedOutcome::Finished;
      break;
    case EndKind::PreviewFailed:
      report_.refused(prepared.inputPath, prepared.outputPath,
                      "its output directory cannot be made");
      break;
    case EndKind::Refused:
      report_.refused(prepared.inputPath, prepared.outputPath, prepared.refusal);
      break;
  }
  // -brief shows nothing of a conversion that finished.
  const bool finished = end.kind == EndKind::ConverterEnded && outcome == NumberedOutcome::Finished;
  if (conversion.block != nullptr) {
    output_.closeBlock(conversion.block,
                       finished ? BlockEnd::DroppedWhenOnlyFailures : BlockEnd::Shown);
  }
  // The block is closed by now, so the conversion must not keep a pointer to it.
  conversion.block = nullptr;
  // A conversion refused before it got a number has -1 and no entry to note.
  if (conversion.number >= 0) lines_.note(conversion.number, outcome);
  lines_.printFinishedLines();
}

void ConversionCompletion::complete(TakenConversion& conversion, EndKind kind) {
  ConversionEnd end;
  end.kind = kind;
  complete(conversion, end);
}

std::string timeLimitText(int seconds) {
  return "it ran past the time limit of " + std::to_string(seconds) +
         (seconds == 1 ? " second" : " seconds");
}

long long millisecondsUntil(ConversionStart when) {
  // Rounded up: a time limit ends nothing before it has passed.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  // A moment 3 ms past gives -3, raised to 0; 0.2 ms still to go was rounded up to 1.
  return std::max<long long>(0, left.count());
}

std::string spareDirectory(const PreparedConversion& prepared) {
  const std::string& directory = prepared.published.directory();
  // An empty directory text stands for the current directory, which is named explicitly here
  // because makeTemporaryFile reads an empty spare directory as none.
  return directory.empty() ? std::string(kCurrentDirText) : directory;
}
