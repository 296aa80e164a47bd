// Converting one input file: composing the converter's command, echoing
// it, running it and reporting how it ended.
#ifndef BROVANTA_JOBS_CONVERT_FILE_H_
#define BROVANTA_JOBS_CONVERT_FILE_H_

#include <string>

#include "core/conversion-settings.h"

// Converts inputDirectory + inputBaseName + "." + inputType into
// outputDirectory + outputBaseName + "." + outputType with settings.engine
// (never Auto). Both directory texts are empty or end with kDirSeparator.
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

#endif  // BROVANTA_JOBS_CONVERT_FILE_H_
