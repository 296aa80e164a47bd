// SPDX-License-Identifier: Apache-2.0
// The Ghostscript output device that writes each output type.
#ifndef BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_
#define BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_

#include <string>
#include <vector>

// The device for outputType (case ignored), or nullptr when Ghostscript
// has no device for it. The text is static.
const char* ghostscriptDeviceFor(const std::string& outputType);

// The device that replaced a device of the table in later Ghostscripts
// (eps2write for epswrite, ps2write for pswrite), or nullptr when device
// has none. The text is static.
const char* ghostscriptSuccessorDevice(const std::string& device);

// True for the output types (case ignored) whose device is a raster one:
// it writes each page on its own, whatever came before it, where the
// document-wide writers (pdfwrite, ps2write ...) build over the whole
// document.
bool ghostscriptWritesRaster(const std::string& outputType);

// One of the handed-on words (one argument each) chooses the device
// itself: it holds -sDEVICE=, as Ghostscript spells it (anywhere in the
// word, as the handed-on text has always been searched).
bool handsOnGhostscriptDevice(const std::vector<std::string>& words);

#endif  // BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_
