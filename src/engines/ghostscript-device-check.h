// SPDX-License-Identifier: Apache-2.0
// Asking the located Ghostscript whether it still has a device of the
// table that later Ghostscripts dropped (epswrite, pswrite), and taking the
// successor when it has not.
#ifndef BROVANTA_ENGINES_GHOSTSCRIPT_DEVICE_CHECK_H_
#define BROVANTA_ENGINES_GHOSTSCRIPT_DEVICE_CHECK_H_

#include <string>

#include "core/conversion-settings.h"

// For a run whose engine is Ghostscript, located as ghostscriptCommand:
// when the table's device for settings.outputType has a successor and no
// handed-on "-sDEVICE=" names a device, runs the Ghostscript once with
// "-h" and, when its listing lacks that device, returns the successor.
// Otherwise, and whenever the listing cannot be had, returns empty (the
// table's device is used). Prints nothing.
std::string successorDevice(const ConversionSettings& settings,
                            const std::string& ghostscriptCommand);

// Reads the "Available devices:" section of Ghostscript's "-h" output: the
// indented lines after that heading, each a blank-separated list of
// names. Returns false when the text has no such heading; otherwise sets
// *listed to whether device is one of the names.
bool ghostscriptListsDevice(const std::string& helpText, const std::string& device, bool* listed);

// The program that ghostscriptCommand (the located command text) starts:
// the text without its quotes, found along the search path when it is a
// bare name, as the command interpreter would find it; empty when it is
// not found there.
std::string ghostscriptProgram(const std::string& command);

#endif  // BROVANTA_ENGINES_GHOSTSCRIPT_DEVICE_CHECK_H_
