// SPDX-License-Identifier: Apache-2.0
#include "core/progress-line.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/console.h"
#include "host/terminal-size.h"

std::string elapsedText(double seconds) {
  char text[32];
  if (seconds < 10) {
    std::snprintf(text, sizeof text, "%.1fs", seconds);
    return text;
  }
  const long whole = static_cast<long>(seconds);
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%lds", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", whole / 3600, whole / 60 % 60, whole % 60);
  }
  return text;
}

namespace {

std::string countsText(const ProgressCounts& counts) {
  const std::string done = counts.dryRun
                               ? std::to_string(counts.wouldBeConverted) + " would be converted"
                               : std::to_string(counts.converted) + " converted";
  return done + ", " + std::to_string(counts.skipped) + " skipped, " +
         std::to_string(counts.failed) + " failed";
}

}  // namespace

std::string progressText(const ProgressCounts& counts, double seconds) {
  std::string text = countsText(counts);
  if (!counts.dryRun) text += ", " + std::to_string(counts.running) + " running";
  const int done = counts.converted + counts.skipped + counts.failed + counts.wouldBeConverted;
  if (counts.total >= 0)
    text += ", " + std::to_string(done) + " of " + std::to_string(counts.total);
  text += ", " + elapsedText(seconds);
  // At the pace of the run so far: -jobs, skipped inputs and the
  // conversions' own times all count in it, as they will in the rest.
  if (!counts.dryRun && done > 0 && done < counts.total) {
    text += ", about " + elapsedText(seconds * (counts.total - done) / done) + " left";
  }
  return text;
}

std::string summaryText(const ProgressCounts& counts, double seconds) {
  return countsText(counts) + " in " + elapsedText(seconds);
}

ProgressLine::ProgressLine(bool shown) : shown_(shown), start_(std::chrono::steady_clock::now()) {
  if (!shown_) return;
  // Into a pipe (| tee), standard output may reach the terminal through
  // its reader: the line is taken away before each write to it as well.
  outputPiped_ = !hostIsTerminal(stdout) && hostIsPipe(stdout);
  outputShown_ = hostIsTerminal(stdout) || outputPiped_;
  hostWatchTerminalSize();
  followWidth();
}

void ProgressLine::followWidth() {
  if (hostTerminalSizeChanged()) columns_ = hostTerminalColumns(stderr);
}

std::size_t ProgressLine::fitting(std::size_t width) const {
  if (columns_ <= 1) return width;
  return std::min(width, static_cast<std::size_t>(columns_) - 1);
}

bool ProgressLine::reachesTerminal(std::FILE* stream) const {
  return shown_ && (stream == stderr || outputShown_);
}

void ProgressLine::write(const std::string& text) {
  hostWriteBytes(stderr, text.data(), text.size());
}

void ProgressLine::clear(std::FILE* stream) {
  if (!reachesTerminal(stream) || drawnWidth_ == 0) return;
  followWidth();
  // Blanks over the line, and back to its start: no terminal codes needed.
  // A terminal made narrower meanwhile gets no more than a row of them.
  write("\r" + std::string(fitting(drawnWidth_), ' ') + "\r");
  drawnWidth_ = 0;
}

void ProgressLine::wrote(std::FILE* stream, std::size_t size, char last) {
  if (!reachesTerminal(stream) || size == 0) return;
  atLineStart_ = last == '\n';
  draw();
}

void ProgressLine::handOver() {
  if (!shown_) return;
  clear(stderr);
  handedOver_ = true;
}

void ProgressLine::takeBack() {
  if (!shown_) return;
  handedOver_ = false;
  // What the converter wrote last is not known; its lines end as a rule.
  atLineStart_ = true;
  draw();
}

void ProgressLine::update(const ProgressCounts& counts) {
  counts_ = counts;
  draw();
}

void ProgressLine::draw() {
  if (!shown_ || handedOver_ || !atLineStart_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string text = progressText(counts_, seconds);
  // A line that wraps could not be taken away again: it follows the
  // terminal's width as that changes.
  followWidth();
  text.resize(fitting(text.size()));
  // What the program printed before comes first.
  if (outputShown_) std::fflush(stdout);
  // Lines the pipe's reader has yet to show would land beside the line:
  // it waits for the next change once they are read.
  if (outputPiped_ && !hostPipeDrained(stdout)) return;
  const std::size_t width = fitting(drawnWidth_);
  std::string drawn = "\r" + text;
  if (width > text.size()) drawn += std::string(width - text.size(), ' ') + "\r" + text;
  write(drawn);
  drawnWidth_ = text.size();
}

void ProgressLine::finish() {
  if (!shown_) return;
  clear(stderr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (outputShown_) std::fflush(stdout);
  // After a converter's text without a line end, the summary starts a line of its own.
  write((atLineStart_ ? "" : "\n") + summaryText(counts_, seconds) + "\n");
}
