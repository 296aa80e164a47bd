// The Ghostscript output device that writes each output type.
#ifndef BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_
#define BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_

#include <string>

// The device for outputType (case ignored), or nullptr when Ghostscript
// has no device for it. The text is static.
const char* ghostscriptDeviceFor(const std::string& outputType);

#endif  // BROVANTA_CORE_GHOSTSCRIPT_DEVICE_H_
