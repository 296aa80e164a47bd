// Converting one input file: composing the converter's command, echoing
// it, running it and reporting how it ended.
#ifndef BROVANTA_JOBS_CONVERT_FILE_H_
#define BROVANTA_JOBS_CONVERT_FILE_H_

#include <string>

#include "core/conversion-settings.h"
#include "jobs/created-outputs.h"

// Converts inputDirectory + inputBaseName + "." + inputType into
// outputDirectory + outputBaseName + "." + outputType with settings.engine
// (never Auto), waiting for the converter. Both directory texts are empty or end with kDirSeparator.
// Returns 0 when the converter ended with status 0 and left a finished
// output (see FinishedOutput; an empty file is none), 1 when the
// conversion failed or was not run (each reported on standard output): a
// Ghostscript or archiver conversion whose output is its input, or a
// command that cmd would change, is not run. A failed conversion removes
// the files it wrote that did not exist before. Ends the process when the
// archiver is needed and cannot be found, and when a request to stop the
// program came while the converter ran.
int convertFile(ConversionSettings& settings, const std::string& inputDirectory,
                const std::string& outputDirectory);

// What a finished conversion of the current input leaves in the output
// directory, named without it: name, or else alternative when that is not
// empty (the first scene of ImageMagick's multi-image output); and, for
// page-numbered output of a declared page count, lastPage too. name is
// page 1 of page-numbered Ghostscript output (the input's pages are
// counted for it), and the ".gz.eps" file of the gz-EPS archiver.
struct FinishedOutput {
  std::string name;
  std::string alternative;
  std::string lastPage;
  int pages = 0;  // the declared count that lastPage carries
};
FinishedOutput finishedOutput(const ConversionSettings& settings,
                              const std::string& inputDirectory);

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

// Returned by prepareConversion when the run cannot go on.
constexpr int kConversionEndsRun = 2;

// The part of convertFile before the converter starts: composes the
// command for the current input into *prepared, echoes it, and notes which
// of its outputs exist. Returns 0 when it is ready to run, 1 when the file
// failed (reported), and kConversionEndsRun, reported, when the archiver
// is needed and cannot be found. Prints through printOutput.
int prepareConversion(ConversionSettings& settings, const std::string& inputDirectory,
                      const std::string& outputDirectory, PreparedConversion* prepared);

// The part of convertFile after the converter ended with status
// (kInterruptedStatus when a stop request ended it); runError is the
// host's reason when it could not be run. Checks what was written, removes
// what a failed conversion made, renames the gz-EPS output, prints the
// closing line. Returns 0 when the file was converted, 1 when it failed.
int finishConversion(const PreparedConversion& prepared, int status, const std::string& runError);

#endif  // BROVANTA_JOBS_CONVERT_FILE_H_
