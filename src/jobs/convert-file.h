// SPDX-License-Identifier: Apache-2.0
// Converting one input file: composing the converter's command, echoing
// it, running it and reporting how it ended.
#ifndef BROVANTA_JOBS_CONVERT_FILE_H_
#define BROVANTA_JOBS_CONVERT_FILE_H_

#include <string>
#include <vector>

#include "core/conversion-settings.h"
#include "core/ordered-output.h"
#include "host/processes.h"
#include "jobs/created-outputs.h"
#include "jobs/file-conversion.h"

// How a conversion ended.
enum class ConversionOutcome {
  // The converter ended with status 0 and left a finished output (see
  // FinishedOutput; an empty file is none).
  Finished,
  // It failed or was not run, reported on output: a Ghostscript or
  // archiver conversion whose output is its input, or a command that cmd
  // would change, is not run. What it wrote that did not exist before is
  // removed.
  Failed,
  // A stop request ended its converter; what it wrote is removed.
  Interrupted,
};

class RunReport;

// Converts file with settings.engine (never Auto), waiting for the
// converter, which writes to the console. Ends the process when the
// archiver is needed and cannot be found. The outcome goes to report
// (nullptr: nowhere).
ConversionOutcome convertFile(const ConversionSettings& settings, const FileConversion& file,
                              OrderedOutput& output, RunReport* report = nullptr);

// What a finished conversion of file leaves in the output directory,
// named without it: name, or else alternative when that is not empty (the
// first scene of ImageMagick's multi-image output); and, for page-numbered
// output of a declared page count, lastPage too. name is page 1 of
// page-numbered Ghostscript output (the input's pages are counted for
// it), and the ".gz.eps" file of the gz-EPS archiver.
struct FinishedOutput {
  std::string name;
  std::string alternative;
  std::string lastPage;
  int pages = 0;  // the declared count that lastPage carries
};
FinishedOutput finishedOutput(const ConversionSettings& settings, const FileConversion& file);

// Reads the input's page count into file->pageCount when its conversion
// numbers pages by it (Ghostscript from ps or pdf to another type) and it
// has not been read, so that the tests and the conversion of one file read
// the file once.
void countInputPages(const ConversionSettings& settings, FileConversion* file);

// Every name a conversion of file can write into its output directory,
// without the directory: whole names, and numbered names (ImageMagick's
// scenes, Ghostscript's pages): numberedPrefix, digits, numberedEnding.
struct WritableNames {
  std::vector<std::string> names;
  bool numbered = false;
  std::string numberedPrefix;
  std::string numberedEnding;  // "." and the output type
  int digits = 0;              // exactly this many; 0: any number of them, at least one
};
WritableNames writableNames(const ConversionSettings& settings, const FileConversion& file);

// A conversion whose command has been composed and echoed, ready to run.
struct PreparedConversion {
  EngineKind engine = EngineKind::Auto;
  std::string commandLine;
  std::string inputPath;        // as the command names it
  std::string outputPath;       // as the command names it
  std::string outputDirectory;  // as the command names it
  FinishedOutput finished;      // what the converter must leave, or the archiver
  CandidateOutputs before;      // what existed just before the converter started
};

enum class Preparation {
  Ready,
  Failed,   // the file failed, reported
  EndsRun,  // the archiver is needed and cannot be found, reported
};

// The part of convertFile before the converter starts: composes the
// command for file into *prepared, echoes it, and notes which of its
// outputs exist.
Preparation prepareConversion(const ConversionSettings& settings, const FileConversion& file,
                              OrderedOutput& output, PreparedConversion* prepared);

// The part of convertFile after the converter ended as end says. Checks
// what was written, removes what a failed conversion made, renames the
// gz-EPS output, prints the closing line into block (nullptr: the running
// text).
ConversionOutcome finishConversion(const PreparedConversion& prepared, const ProcessEnd& end,
                                   OrderedOutput& output, OutputBlock* block);

#endif  // BROVANTA_JOBS_CONVERT_FILE_H_
