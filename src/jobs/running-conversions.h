// Conversions of a batch that run side by side, up to settings.jobs at
// once, their output kept in the order of one conversion at a time.
#ifndef BROVANTA_JOBS_RUNNING_CONVERSIONS_H_
#define BROVANTA_JOBS_RUNNING_CONVERSIONS_H_

#include <string>

#include "core/conversion-settings.h"

// Converts the current input as convertFile does. With settings.jobs of 1
// it waits for the converter. With more, it first waits until fewer than
// settings.jobs conversions run, then starts the converter and returns;
// the conversion is finished by a later call or by finishConversions.
// Returns 1 when the file failed before its converter started, or (one at
// a time) when the conversion failed; 0 otherwise, and the outcome of a
// conversion started side by side then counts in printCountingLine. Starts
// nothing once conversionsStopped() holds, and returns 0 then. Ends the run, after the
// running conversions, when the archiver is needed and cannot be found.
int startConversion(ConversionSettings& settings, const std::string& inputDirectory,
                    const std::string& outputDirectory);

// Waits for every running conversion and finishes each, with the counting
// lines waiting for them.
void finishConversions();

// How many conversions have been started side by side so far (none one at
// a time). The conversions of a scope of the batch are those numbered from
// this count at its start to the count at its end.
int conversionsStarted();

// A line that counts the failures of a scope: successLine when none
// failed, else failurePrefix, the number, failureSuffix. The failures are
// knownFailures plus those of the conversions numbered first to last - 1,
// so the line is printed, in its place in the order, once all of those
// have finished: at once when they have (always one at a time).
void printCountingLine(int first, int last, int knownFailures, const std::string& successLine,
                       const std::string& failurePrefix, const std::string& failureSuffix);

// True once a stop request has been noted, or a converter reported that
// one ended it: the batch starts nothing more.
bool conversionsStopped();

#endif  // BROVANTA_JOBS_RUNNING_CONVERSIONS_H_
