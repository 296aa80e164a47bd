// Converting one input file: composing the converter's command, echoing
// it, running it and reporting how it ended.
#ifndef BROVANTA_JOBS_CONVERT_FILE_H_
#define BROVANTA_JOBS_CONVERT_FILE_H_

#include <string>

#include "core/conversion-settings.h"

// Converts inputDirectory + inputBaseName + "." + inputType into
// outputDirectory + outputBaseName + "." + outputType with settings.engine
// (never Auto). Both directory texts are empty or end with kDirSeparator.
// Returns 0 when the converter ended with status 0, 1 when the conversion
// failed or was not run (each reported on standard output). Ends the
// process when the archiver is needed and cannot be found.
int convertFile(ConversionSettings& settings, const std::string& inputDirectory,
                const std::string& outputDirectory);

// The path under which a finished conversion of the current input leaves
// its output when that is not outputDirectory + outputBaseName + "." +
// outputType: page 1 of page-numbered Ghostscript output (the input's pages
// are counted for it), or the ".gz.eps" file of the gz-EPS archiver. Empty
// when the output keeps that name.
std::string renamedOutputPath(const ConversionSettings& settings,
                              const std::string& inputDirectory,
                              const std::string& outputDirectory);

#endif  // BROVANTA_JOBS_CONVERT_FILE_H_
