// SPDX-License-Identifier: Apache-2.0
// The status line of a run on a terminal: how many files are done, how
// many run, and how long the run has taken, on standard error, redrawn in
// place. It is taken away before anything else is written to the terminal
// and drawn again after, so that no other line is ever mixed with it; at
// the end a summary line stays. Where standard error is no terminal there
// is none of it.
#ifndef BROVANTA_CORE_PROGRESS_LINE_H_
#define BROVANTA_CORE_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

// What the line counts, in files.
struct ProgressCounts {
  int converted = 0;
  int skipped = 0;
  int failed = 0;  // failed, interrupted or passed over
  int running = 0;
  int wouldBeConverted = 0;
  int total = -1;       // the inputs of the run; -1 while not known
  bool dryRun = false;  // -n: conversions would be made, none is
};

// "1m05s" and the like: tenths of a second below 10 s, then seconds,
// minutes and hours.
std::string elapsedText(double seconds);

// "12 converted, 3 skipped, 1 failed, 2 running, 16 of 40, 1m05s, about
// 1m38s left": the time left, once an input is done and while some are
// not, is the time so far over the inputs done times those still to come.
// With dryRun "12 would be converted" first, nothing running and no time
// left.
std::string progressText(const ProgressCounts& counts, double seconds);

// "12 converted, 3 skipped, 1 failed in 1m05s"; with dryRun "12 would be
// converted" first.
std::string summaryText(const ProgressCounts& counts, double seconds);

class ProgressLine {
 public:
  // The line is shown when shown is set (standard error is a terminal,
  // wherever standard output goes); otherwise every call does nothing. The
  // clock starts here.
  explicit ProgressLine(bool shown);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return shown_; }

  // Takes the line away before stream (stdout or stderr) is written to,
  // when that reaches the terminal.
  void clear(std::FILE* stream);
  // size bytes ending with last were written to stream: the line comes
  // back once the terminal is at the start of a line.
  void wrote(std::FILE* stream, std::size_t size, char last);

  // A converter writes to the terminal itself from handOver to takeBack;
  // the line is away meanwhile.
  void handOver();
  void takeBack();

  // Shows counts at once.
  void update(const ProgressCounts& counts);

  // Replaces the line by the summary of the last counts, which stays.
  void finish();

 private:
  bool reachesTerminal(std::FILE* stream) const;
  // Reads the terminal's width again when it may have changed.
  void followWidth();
  // The most of width that one row of the terminal holds without wrapping.
  std::size_t fitting(std::size_t width) const;
  void draw();
  void write(const std::string& text);

  const bool shown_;
  // Standard output writes to the terminal too, or into a pipe whose
  // reader may.
  bool outputShown_ = false;
  // Standard output goes into a pipe: the line is drawn only once its
  // reader has read what the program wrote.
  bool outputPiped_ = false;
  int columns_ = 0;
  std::size_t drawnWidth_ = 0;  // 0: not drawn
  bool atLineStart_ = true;
  bool handedOver_ = false;
  ProgressCounts counts_;
  std::chrono::steady_clock::time_point start_;
};

#endif  // BROVANTA_CORE_PROGRESS_LINE_H_
