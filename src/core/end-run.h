// SPDX-License-Identifier: Apache-2.0
// The one way a run ends.
#ifndef BROVANTA_CORE_END_RUN_H_
#define BROVANTA_CORE_END_RUN_H_

// How a run went, as its exit status tells it.
enum class RunVerdict {
  // It did what was asked: every conversion finished or was skipped
  // (status 0).
  Done,
  // A conversion failed or was interrupted, an entry was passed over, a
  // directory could not be read, or the run ended with an error line
  // (status 1).
  Failed,
};

// Flushes standard output and ends the process with the status of verdict.
[[noreturn]] void endRun(RunVerdict verdict);

// Ends the run after an error line: endRun(RunVerdict::Failed).
[[noreturn]] void endRun();

#endif  // BROVANTA_CORE_END_RUN_H_
