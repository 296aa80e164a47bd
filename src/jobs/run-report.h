// SPDX-License-Identifier: Apache-2.0
// What became of each input a run met. Every outcome is counted for the
// status line and its summary (ProgressLine) and, when -report= names a
// file, written there as one JSON object a line as the run goes: each
// line whole and flushed, so that a run that is stopped leaves a valid
// file of the inputs so far. The fields of a line:
//
//   input      the input's path as the run named it (a passed-over entry's
//              or an unreadable directory's path)
//   output     the output's path as asked for, or null
//   outcome    "finished", "skipped", "failed", "interrupted",
//              "passed over" or "would be converted" (-n)
//   exit_code  the converter's exit status, or null when none ran
//   pages      how many files a finished conversion wrote, or null
//   written    their paths, in page order ([] when none)
//   seconds    how long the converter ran, or null
//   command    the command as run (with -n: as it would run), or null;
//              for a file converted in a group (-group), the command that
//              converts it alone: its exit_code is then 0 for a file the
//              group finished and the group's for one it was converting
//              when stopped or past the time limit, and its seconds are
//              the time the group spent on that file alone
//   reason     why it did not finish, in the words of its closing line
//              ("no output was written", "exit code 3"); there only when
//              outcome is not "finished"
//   group_command  the command of the group that converted it; there
//              only for a file converted in a group
//
// A path or command that is not UTF-8 is written readable, with U+FFFD for
// each byte that breaks it, and exactly, as base64 of its bytes, in a
// field of the same name with "_base64" after it (written_base64: one for
// each path of written), which is there only then.
#ifndef BROVANTA_JOBS_RUN_REPORT_H_
#define BROVANTA_JOBS_RUN_REPORT_H_

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/progress-line.h"
#include "host/processes.h"
#include "jobs/conversion.h"
#include "jobs/file-conversion.h"

// When a converter was started.
using ConversionStart = std::chrono::steady_clock::time_point;

class RunReport {
 public:
  // progress outlives the report; dryRun: the run is -n's.
  RunReport(bool dryRun, ProgressLine& progress);
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // From now on the records go to a new file at path (an existing one is
  // replaced). False, with *error the reason, when it cannot be made.
  bool writeTo(const std::string& path, std::string* error);

  // The number of inputs of the run, once it is known.
  void setTotal(int inputs);

  // The batch: an input skipped for its existing output; an entry passed
  // over (a path too long, no regular file); a directory that cannot be
  // read. The last two count as failed.
  // The paths are given in their two parts, joined only for the report
  // file: a rerun skips every file.
  // reason: why, as the record gives it.
  void skipped(const std::string& inputDirectory, const std::string& inputName,
               const std::string& outputDirectory, const std::string& outputName,
               const char* reason = kOutputExists);
  void passedOver(const std::string& path, const std::string& reason);
  void unreadable(const std::string& directory, const std::string& reason);

  // A conversion that failed before its converter could start (a name
  // that cannot be quoted, a command too long, an output that is the
  // input), or was refused by its verdict; reason: why.
  void refused(const std::string& input, const std::string& output, const std::string& reason);
  // Its converter starts now, writing to output: the status line is away
  // while a converter writes to the console itself.
  ConversionStart starting(ProcessOutput output);
  // It has ended as end says, since start, and finishConversion found
  // finished. command: what ran, when not prepared's own command (a
  // group's).
  void ended(const PreparedConversion& prepared, const ProcessEnd& end,
             const FinishedConversion& finished, ConversionStart start, ProcessOutput output,
             const std::string* command = nullptr);
  // A grouped file counted as starting that a stop request kept from
  // running: it is counted no more, and has no record.
  void dropped();
  // -n: it would be converted by prepared's command.
  void previewed(const PreparedConversion& prepared);

  // The reasons of a skipped input: without -update, and with it.
  static constexpr const char* kOutputExists = "its output exists";
  static constexpr const char* kOutputIsCurrent = "its output is current";

  // Why a record could not be written to the file, or empty; records are
  // no longer written from then on.
  const std::string& writeError() const { return writeError_; }

 private:
  struct Record {
    std::string input;
    std::string output;  // empty: null
    const char* outcome = "";
    bool ran = false;  // exitCode and seconds hold
    int exitCode = 0;
    double seconds = 0;
    bool finished = false;  // pages and written hold
    std::vector<std::string> written;
    std::string command;  // empty: null
    std::string reason;   // empty: none
    const std::string* groupCommand = nullptr;
  };
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void write(const Record& record);
  void counted();

  ProgressLine& progress_;
  ProgressCounts counts_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string writeError_;
};

#endif  // BROVANTA_JOBS_RUN_REPORT_H_
