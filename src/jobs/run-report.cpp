// SPDX-License-Identifier: Apache-2.0
#include "jobs/run-report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/json-text.h"
#include "host/files.h"

namespace {

// ,"name":"text" and, when text is not UTF-8, ,"name_base64":"...".
void addText(std::string* line, const std::string& name, const std::string& text) {
  *line += ",\"" + name + "\":" + jsonString(text);
  if (!isUtf8(text)) *line += ",\"" + name + "_base64\":\"" + base64(text) + "\"";
}

// Null stands for an empty text here, and no "_base64" field is added beside it.
void addTextOrNull(std::string* line, const std::string& name, const std::string& text) {
  if (text.empty()) {
    *line += ",\"" + name + "\":null";
  } else {
    addText(line, name, text);
  }
}

// Builds the readable and the base64 array in one pass, so that entry i of both is the same path.
// One path that is not UTF-8 brings the second array for all: of two paths with only the second
// broken, both appear in base64.
void addList(std::string* line, const std::string& name, const std::vector<std::string>& texts) {
  std::string list;
  std::string bytes;
  bool allUtf8 = true;
  for (const std::string& text : texts) {
    // Chosen before list grows, since both arrays share it. jsonString brings its own quotes, so
    // even an empty text leaves list non-empty and the next entry gets its comma.
    const char* comma = list.empty() ? "" : ",";
    list += comma + jsonString(text);
    bytes += std::string(comma) + "\"" + base64(text) + "\"";
    allUtf8 = allUtf8 && isUtf8(text);
  }
  *line += ",\"" + name + "\":[" + list + "]";
  if (!allUtf8) *line += ",\"" + name + "_base64\":[" + bytes + "]";
}

const char* outcomeWord(ConversionOutcome outcome) {
  switch (outcome) {
    case ConversionOutcome::Finished:
      return "finished";
    case ConversionOutcome::Interrupted:
      return "interrupted";
    case ConversionOutcome::Failed:
      break;
  }
  return "failed";
}

}  // namespace

RunReport::RunReport(bool dryRun, ProgressLine& progress) : progress_(progress) {
  counts_.dryRun = dryRun;
}

bool RunReport::writeTo(const std::string& path, std::string* error) {
  // Binary: the lines end with "\n" on every host. The converters must
  // not hold the file: it is not inherited.
  file_.reset(hostOpenOutputFile(path, error));
  // Without a file the record methods still count, but return before they build a record.
  return file_ != nullptr;
}

void RunReport::setTotal(int inputs) {
  counts_.total = inputs;
  counted();
}

void RunReport::counted() { progress_.update(counts_); }

void RunReport::write(const Record& record) {
  if (!file_) return;
  // Input opens the object, so it is written by hand: addText would put a comma first.
  std::string line = "{\"input\":" + jsonString(record.input);
  if (!isUtf8(record.input)) line += ",\"input_base64\":\"" + base64(record.input) + "\"";
  addTextOrNull(&line, "output", record.output);
  line += ",\"outcome\":\"" + std::string(record.outcome) + "\"";
  // Null is told apart from 0 by the flags: ran governs exit_code and seconds, finished governs
  // pages.
  line += ",\"exit_code\":" + (record.ran ? std::to_string(record.exitCode) : "null");
  line += ",\"pages\":" + (record.finished ? std::to_string(record.written.size()) : "null");
  addList(&line, "written", record.written);
  char seconds[32];
  // Milliseconds are kept: 1.23456 becomes 1.235.
  std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
  line += ",\"seconds\":" + (record.ran ? std::string(seconds) : "null");
  addTextOrNull(&line, "command", record.command);
  if (!record.reason.empty()) addText(&line, "reason", record.reason);
  if (record.groupCommand != nullptr) addText(&line, "group_command", *record.groupCommand);
  line += "}\n";
  // One write of the whole line where the buffer holds it, then flushed.
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
      std::fflush(file_.get()) != 0) {
    // The reason is taken before the reset, because closing the file may change errno. With file_
    // empty, later records are dropped while the counts go on.
    writeError_ = std::strerror(errno);
    file_.reset();
  }
}

void RunReport::skipped(const std::string& inputDirectory, const std::string& inputName,
                        const std::string& outputDirectory, const std::string& outputName,
                        const char* reason) {
  ++counts_.skipped;
  counted();
  if (!file_) return;
  Record record;
  record.input = inputDirectory + inputName;
  record.output = outputDirectory + outputName;
  record.outcome = "skipped";
  record.reason = reason;
  write(record);
}

void RunReport::passedOver(const std::string& path, const std::string& reason) {
  ++counts_.failed;
  counted();
  if (!file_) return;
  Record record;
  record.input = path;
  record.outcome = "passed over";
  record.reason = reason;
  write(record);
}

void RunReport::unreadable(const std::string& directory, const std::string& reason) {
  ++counts_.failed;
  counted();
  if (!file_) return;
  Record record;
  // An empty directory text is the current directory.
  record.input = directory.empty() ? std::string(".") : directory;
  record.outcome = "failed";
  record.reason = reason;
  write(record);
}

// ran stays false and command empty, so exit_code, seconds and command are all null in the record.
void RunReport::refused(const std::string& input, const std::string& output,
                        const std::string& reason) {
  ++counts_.failed;
  counted();
  if (!file_) return;
  Record record;
  record.input = input;
  record.output = output;
  record.outcome = "failed";
  record.reason = reason;
  write(record);
}

// Each call is balanced by one of ended or dropped, which take the running count down again. The
// clock is read last, so that work on the status line does not count as converter time.
ConversionStart RunReport::starting(ProcessOutput output) {
  ++counts_.running;
  if (output == ProcessOutput::Console) {
    progress_.handOver();
  } else {
    counted();
  }
  return std::chrono::steady_clock::now();
}

void RunReport::ended(const PreparedConversion& prepared, const ProcessEnd& end,
                      const FinishedConversion& finished, ConversionStart start,
                      ProcessOutput output, const std::string* command) {
  const ConversionOutcome outcome = finished.outcome;
  // Read before the status line and the record are dealt with, so their time is left out; the
  // steady clock is not moved by changes of the system time.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  --counts_.running;
  // An interrupted conversion counts as failed, though its record says "interrupted".
  ++(outcome == ConversionOutcome::Finished ? counts_.converted : counts_.failed);
  counted();
  if (output == ProcessOutput::Console) progress_.takeBack();
  if (!file_) return;
  Record record;
  record.input = prepared.inputPath;
  record.output = prepared.outputPath;
  record.outcome = outcomeWord(outcome);
  record.ran = true;
  record.exitCode = end.exitCode;
  record.seconds = seconds;
  // A grouped file's own command reproduces what became of it; its
  // group's, with the other files' names, would not.
  record.command = command != nullptr && !prepared.inPlaceCommandLine.empty()
                       ? prepared.inPlaceCommandLine
                       : prepared.commandLine;
  // Only the caller's pointer is kept, not a copy; the record is written and gone before this
  // method returns.
  record.groupCommand = command;
  if (outcome == ConversionOutcome::Finished) {
    record.finished = true;
    record.written = finished.written;
  } else {
    record.reason = finished.reason;
  }
  write(record);
}

// Takes back the count made by starting without adding to converted or failed, so the sums no
// longer include this file.
void RunReport::dropped() {
  --counts_.running;
  counted();
}

void RunReport::previewed(const PreparedConversion& prepared) {
  ++counts_.wouldBeConverted;
  counted();
  if (!file_) return;
  Record record;
  record.input = prepared.inputPath;
  record.output = prepared.outputPath;
  record.outcome = "would be converted";
  // The command is given although ran stays false: exit_code and seconds are null because nothing
  // was run.
  record.command = prepared.commandLine;
  record.reason = prepared.whyConverted;
  write(record);
}
