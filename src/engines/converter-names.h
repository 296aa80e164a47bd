// SPDX-License-Identifier: Apache-2.0
// The file names of the converters, as each platform names them.
#ifndef BROVANTA_ENGINES_CONVERTER_NAMES_H_
#define BROVANTA_ENGINES_CONVERTER_NAMES_H_

#include "host/platform.h"

constexpr const char* kImageMagickFileName = kWindowsHost ? "convert.exe" : "convert";
constexpr const char* kGhostscriptFileName = kWindowsHost ? "gswin32c.exe" : "gs";
constexpr const char* kIrfanViewFileName = kWindowsHost ? "i_view32.exe" : "i_view32";
constexpr const char* kArchiverFileName = kWindowsHost ? "pacomp.exe" : "pacomp";
// Names that today's installations use, looked for only where the names
// above are found nowhere: ImageMagick 7's converter, 64-bit Ghostscript
// and 64-bit IrfanView. nullptr where the platform has no such name.
constexpr const char* kImageMagick7FileName = kWindowsHost ? "magick.exe" : "magick";
constexpr const char* kGhostscript64FileName = kWindowsHost ? "gswin64c.exe" : nullptr;
constexpr const char* kIrfanView64FileName = kWindowsHost ? "i_view64.exe" : nullptr;
// ImageMagick's converter of many files in place, beside convert; in
// ImageMagick 7 a word of magick.
constexpr const char* kMogrifyFileName = kWindowsHost ? "mogrify.exe" : "mogrify";
constexpr const char* kImageMagick7MogrifyWord = "mogrify";
// The word that starts the archiver in its command, on every platform.
constexpr const char* kArchiverCommandWord = "pacomp";

#endif  // BROVANTA_ENGINES_CONVERTER_NAMES_H_
