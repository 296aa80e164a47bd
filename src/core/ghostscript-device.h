// SPDX-License-Identifier: Apache-2.0
// The Ghostscript output device that writes each output type.
#ifndef BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_
#define BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_

#include <string>

// The device for outputType (case ignored), or nullptr when Ghostscript
// has no device for it. The text is static.
const char* ghostscriptDeviceFor(const std::string& outputType);

// The device that replaced a device of the table in later Ghostscripts
// (eps2write for epswrite, ps2write for pswrite), or nullptr when device
// has none. The text is static.
const char* ghostscriptSuccessorDevice(const std::string& device);

#endif  // BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_
