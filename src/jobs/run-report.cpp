#include "jobs/run-report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/existing-file.h"
#include "core/json-text.h"
#include "host/files.h"

namespace {

// ,"name":"text" and, when text is not UTF-8, ,"name_base64":"...".
void addText(std::string* line, const std::string& name, const std::string& text) {
  *line += ",\"" + name + "\":" + jsonString(text);
  if (!isUtf8(text)) *line += ",\"" + name + "_base64\":\"" + base64(text) + "\"";
}

void addTextOrNull(std::string* line, const std::string& name, const std::string& text) {
  if (text.empty()) {
    *line += ",\"" + name + "\":null";
  } else {
    addText(line, name, text);
  }
}

void addList(std::string* line, const std::string& name, const std::vector<std::string>& texts) {
  std::string list;
  std::string bytes;
  bool allUtf8 = true;
  for (const std::string& text : texts) {
    const char* comma = list.empty() ? "" : ",";
    list += comma + jsonString(text);
    bytes += std::string(comma) + "\"" + base64(text) + "\"";
    allUtf8 = allUtf8 && isUtf8(text);
  }
  *line += ",\"" + name + "\":[" + list + "]";
  if (!allUtf8) *line += ",\"" + name + "_base64\":[" + bytes + "]";
}

int digits(int count) {
  int width = 0;
  for (; count > 0; count /= 10) ++width;
  return width;
}

std::string padded(int number, int width) {
  std::string text = std::to_string(number);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

// The files of a series, from number first up, as long as they exist:
// directory + prefix + number + ending.
std::vector<std::string> existingSeries(const std::string& directory, const std::string& prefix,
                                        int first, const std::string& ending) {
  std::vector<std::string> paths;
  for (int number = first;; ++number) {
    const std::string path = directory + prefix + std::to_string(number) + ending;
    if (!isExistingFile(path)) return paths;
    paths.push_back(path);
  }
}

// What a finished conversion wrote, named as the converter names it.
// FinishedOutput gives page 1 and the last page of numbered output; the
// pages between follow their pattern, prefix + number + "." + type.
std::vector<std::string> writtenFiles(const PreparedConversion& prepared,
                                      const std::string& type) {
  const std::string& directory = prepared.outputDirectory;
  const FinishedOutput& finished = prepared.finished;
  const std::string ending = "." + type;
  if (prepared.engine == EngineKind::PacompGzEps) return {directory + finished.name + ".eps"};
  if (finished.pages > 1) {
    const int width = digits(finished.pages);
    const std::string prefix =
        finished.name.substr(0, finished.name.size() - width - ending.size());
    std::vector<std::string> pages;
    for (int page = 1; page <= finished.pages; ++page) {
      pages.push_back(directory + prefix + padded(page, width) + ending);
    }
    return pages;
  }
  // Page-numbered output of an input that declares no count: base1, base2...
  if (prepared.engine == EngineKind::Ghostscript && directory + finished.name != prepared.outputPath) {
    return existingSeries(directory, finished.name.substr(0, finished.name.size() - 1 - ending.size()), 1, ending);
  }
  // ImageMagick's scenes: base-0, base-1...
  if (!finished.alternative.empty() && !isExistingFile(directory + finished.name)) {
    return existingSeries(
        directory, finished.alternative.substr(0, finished.alternative.size() - 1 - ending.size()),
        0, ending);
  }
  return {directory + finished.name};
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

RunReport::RunReport(const ConversionSettings& settings, ProgressLine& progress)
    : settings_(settings), progress_(progress) {
  counts_.dryRun = settings.dryRun;
}

bool RunReport::writeTo(const std::string& path, std::string* error) {
  // Binary: the lines end with "\n" on every host. The converters must
  // not hold the file: it is not inherited.
  file_.reset(hostOpenOutputFile(path, error));
  return file_ != nullptr;
}

void RunReport::setTotal(int inputs) {
  counts_.total = inputs;
  counted();
}

void RunReport::counted() { progress_.update(counts_); }

void RunReport::write(const Record& record) {
  if (!file_) return;
  std::string line = "{\"input\":" + jsonString(record.input);
  if (!isUtf8(record.input)) line += ",\"input_base64\":\"" + base64(record.input) + "\"";
  addTextOrNull(&line, "output", record.output);
  line += ",\"outcome\":\"" + std::string(record.outcome) + "\"";
  line += ",\"exit_code\":" + (record.ran ? std::to_string(record.exitCode) : "null");
  line += ",\"pages\":" + (record.finished ? std::to_string(record.written.size()) : "null");
  addList(&line, "written", record.written);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
  line += ",\"seconds\":" + (record.ran ? std::string(seconds) : "null");
  addTextOrNull(&line, "command", record.command);
  line += "}\n";
  // One write of the whole line where the buffer holds it, then flushed.
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
      std::fflush(file_.get()) != 0) {
    writeError_ = std::strerror(errno);
    file_.reset();
  }
}

void RunReport::skipped(const std::string& input, const std::string& output) {
  ++counts_.skipped;
  counted();
  if (!file_) return;
  Record record;
  record.input = input;
  record.output = output;
  record.outcome = "skipped";
  write(record);
}

void RunReport::passedOver(const std::string& path) {
  ++counts_.failed;
  counted();
  if (!file_) return;
  Record record;
  record.input = path;
  record.outcome = "passed over";
  write(record);
}

void RunReport::unreadable(const std::string& directory) {
  ++counts_.failed;
  counted();
  if (!file_) return;
  Record record;
  // An empty directory text is the current directory.
  record.input = directory.empty() ? std::string(".") : directory;
  record.outcome = "failed";
  write(record);
}

void RunReport::refused(const FileConversion& file) {
  ++counts_.failed;
  counted();
  if (!file_) return;
  Record record;
  record.input = file.inputDirectory + file.inputBaseName + "." + settings_.inputType;
  record.output = file.outputDirectory + file.outputBaseName + "." + settings_.outputType;
  record.outcome = "failed";
  write(record);
}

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
                      ConversionOutcome outcome, ConversionStart start, ProcessOutput output) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  --counts_.running;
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
  record.command = prepared.commandLine;
  if (outcome == ConversionOutcome::Finished) {
    record.finished = true;
    record.written = writtenFiles(prepared, settings_.outputType);
  }
  write(record);
}

void RunReport::previewed(const PreparedConversion& prepared) {
  ++counts_.wouldBeConverted;
  counted();
  if (!file_) return;
  Record record;
  record.input = prepared.inputPath;
  record.output = prepared.outputPath;
  record.outcome = "would be converted";
  record.command = prepared.commandLine;
  write(record);
}
