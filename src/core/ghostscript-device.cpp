// SPDX-License-Identifier: Apache-2.0
#include "core/ghostscript-device.h"

#include "core/ascii-case.h"

namespace {

// Answers questions about devices by scanning short constant lists from the top, where nullptr
// means that no row fits. The result of one lookup can feed the next: output type "EPI" gives
// epswrite, and epswrite gives eps2write as its successor.
struct DeviceRow {
  const char* outputType;
  const char* device;
};

const DeviceRow kDevices[] = {
    {"pdf", "pdfwrite"}, {"eps", "epswrite"}, {"epi", "epswrite"}, {"ps", "pswrite"},
    {"jpg", "jpeg"},     {"png", "png16m"},   {"tif", "tiff24nc"}, {"bmp", "bmp16m"},
    {"pcx", "pcx24b"},   {"pnm", "pnm"},      {"psd", "psdrgb"},   {"pxl", "pxlcolor"},
};

struct SuccessorRow {
  const char* device;
  const char* successor;
};

// Ghostscript 9 dropped these two in favour of their successors.
const SuccessorRow kSuccessors[] = {
    {"epswrite", "eps2write"},
    {"pswrite", "ps2write"},
};

}  // namespace

const char* ghostscriptDeviceFor(const std::string& outputType) {
  for (const DeviceRow& row : kDevices) {
    if (equalsIgnoringCase(outputType, row.outputType)) return row.device;
  }
  return nullptr;
}

const char* ghostscriptSuccessorDevice(const std::string& device) {
  for (const SuccessorRow& row : kSuccessors) {
    // Compared exactly, unlike the output types, so "EPSWRITE" finds no successor.
    if (device == row.device) return row.successor;
  }
  return nullptr;
}

bool ghostscriptWritesRaster(const std::string& outputType) {
  // This list stands apart from kDevices: a raster type added there counts as document-wide until
  // it is named here too.
  for (const char* raster : {"jpg", "png", "tif", "bmp", "pcx", "pnm", "psd"}) {
    if (equalsIgnoringCase(outputType, raster)) return true;
  }
  return false;
}

bool handsOnGhostscriptDevice(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    // The search minds case, so a word with -sdevice= does not count.
    if (word.find("-sDEVICE=") != std::string::npos) return true;
  }
  return false;
}
