// SPDX-License-Identifier: Apache-2.0
#include "jobs/counting-lines.h"

#include <algorithm>
#include <cstddef>
#include <string>

// The number is the conversion's index in outcomes_, counted from 0; entries are never removed, so
// it stays valid.
int CountingLines::numberNext(NumberedOutcome outcome) {
  outcomes_.push_back(outcome);
  return static_cast<int>(outcomes_.size()) - 1;
}

// Prints nothing itself: a waiting line comes out only at the next printFinishedLines. number must
// have come from numberNext, as it indexes outcomes_ directly.
void CountingLines::note(int number, NumberedOutcome outcome) {
  outcomes_[static_cast<std::size_t>(number)] = outcome;
}

int CountingLines::failed() const {
  return static_cast<int>(std::count(outcomes_.begin(), outcomes_.end(), NumberedOutcome::Failed));
}

// The numbered conversions from first to last - 1 have all ended.
bool CountingLines::allFinished(int first, int last) {
  // The mark only moves forward, so an outcome that has ended must not return to Running.
  while (firstUnfinished_ < outcomes_.size() &&
         outcomes_[firstUnfinished_] != NumberedOutcome::Running) {
    ++firstUnfinished_;
  }
  // An empty range counts as finished. With outcomes Finished, Running, Failed the mark stops at
  // 1: a line over 0 to 1 can print, but one over 2 to 3 waits for conversion 1 too.
  return first >= last || static_cast<int>(firstUnfinished_) >= last;
}

void CountingLines::printCounted(const CountingLine& line, OutputBlock* block) {
  int failures = line.knownFailures;
  for (int number = line.first; number < line.last; ++number) {
    // The comparison adds 1 or 0; NotRun adds nothing.
    failures += outcomes_[static_cast<std::size_t>(number)] == NumberedOutcome::Failed;
  }
  if (failures == 0) {
    // -brief leaves some out.
    if (!line.successLine.empty()) output_.put(line.successLine.c_str(), block);
  } else {
    output_.put((line.failurePrefix + std::to_string(failures) + line.failureSuffix).c_str(),
                block);
  }
}

void CountingLines::printFinishedLines() {
  for (std::vector<CountingLine>::size_type i = 0; i < waitingLines_.size();) {
    // A copy, because the erase below destroys the element while its text and block are still
    // needed.
    const CountingLine line = waitingLines_[i];
    if (!allFinished(line.first, line.last)) {
      ++i;
      continue;
    }
    // The next line moves into position i, so i stays put.
    waitingLines_.erase(waitingLines_.begin() + static_cast<std::ptrdiff_t>(i));
    printCounted(line, line.block);
    output_.closeBlock(line.block);
  }
}

void CountingLines::printCountingLine(int first, int last, int knownFailures,
                                      const std::string& successLine,
                                      const std::string& failurePrefix,
                                      const std::string& failureSuffix) {
  CountingLine line;
  line.first = first;
  line.last = last;
  line.knownFailures = knownFailures;
  line.successLine = successLine;
  line.failurePrefix = failurePrefix;
  line.failureSuffix = failureSuffix;
  if (allFinished(first, last)) {
    printCounted(line, nullptr);
    return;
  }
  // What the batch printed before the line goes ahead of it in its block.
  line.block = output_.splitOffBlock();
  waitingLines_.push_back(line);
}
