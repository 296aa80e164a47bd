// SPDX-License-Identifier: Apache-2.0
#include "cli/value-options.h"

#include "core/ascii-case.h"

namespace {

// An ImageMagick option whose values are the arguments after it: how many
// follow its "-" form, and how many its "+" form (mostly none: "+" resets).
struct ValueOption {
  const char* name;  // without the sign; capitals carry no meaning
  int values;
  int plusValues;
};

// Every option of ImageMagick 6.9 and 7 that takes values, from its
// documentation of the command-line options and the listing of "-help",
// ordered by name. Options of its other tools (display, import, montage)
// that older versions listed are kept. Where the versions differ, the
// count of version 6, which Debian's convert is, wins: "+combine" takes
// no value there. Ghostscript switches carry their value inside the
// argument, so none is listed. "-update" (display's "-update seconds",
// which convert does not take) is the program's own option.
// clang-format off
const ValueOption kValueOptions[] = {
    {"adaptive-blur", 1, 0}, {"adaptive-resize", 1, 0}, {"adaptive-sharpen", 1, 0},
    {"affine", 1, 0}, {"alpha", 1, 0}, {"alpha-color", 1, 0}, {"annotate", 2, 0},
    {"attenuate", 1, 0}, {"authenticate", 1, 0}, {"auto-threshold", 1, 0}, {"backdrop", 1, 0},
    {"background", 1, 0}, {"bench", 1, 0}, {"bias", 1, 0}, {"bilateral-blur", 1, 0},
    {"black-threshold", 1, 0}, {"blend", 1, 0}, {"blue-primary", 1, 0}, {"blue-shift", 1, 1},
    {"blur", 1, 0}, {"border", 1, 0}, {"bordercolor", 1, 0}, {"borderwidth", 1, 0}, {"box", 1, 0},
    {"brightness-contrast", 1, 0}, {"cache", 1, 0}, {"canny", 1, 1}, {"caption", 1, 0},
    {"cdl", 1, 0}, {"channel", 1, 0}, {"channel-fx", 1, 0}, {"charcoal", 1, 0}, {"chop", 1, 0},
    {"clahe", 1, 0}, {"clip-mask", 1, 0}, {"clip-path", 1, 1}, {"clone", 1, 0},
    {"color-matrix", 1, 0}, {"color-threshold", 1, 0}, {"colorize", 1, 0}, {"colormap", 1, 0},
    {"colors", 1, 0}, {"colorspace", 1, 0}, {"comment", 1, 0}, {"complex", 1, 0}, {"compose", 1, 0},
    {"compress", 1, 0}, {"connected-components", 1, 0}, {"contrast-stretch", 1, 0},
    {"convolve", 1, 0}, {"copy", 2, 0}, {"crop", 1, 0}, {"cycle", 1, 0}, {"debug", 1, 0},
    {"decipher", 1, 0}, {"define", 1, 1}, {"delay", 1, 0}, {"delete", 1, 0}, {"density", 1, 0},
    {"depth", 1, 0}, {"deskew", 1, 0}, {"direction", 1, 0}, {"displace", 1, 0}, {"display", 1, 1},
    {"dispose", 1, 0}, {"dissimilarity-threshold", 1, 0}, {"dissolve", 1, 0}, {"distort", 2, 2},
    {"distribute-cache", 1, 0}, {"dither", 1, 0}, {"draw", 1, 0}, {"duplicate", 1, 0},
    {"edge", 1, 0}, {"emboss", 1, 0}, {"encipher", 1, 0}, {"encoding", 1, 0}, {"endian", 1, 0},
    {"evaluate", 2, 0}, {"evaluate-sequence", 1, 0}, {"extent", 1, 0}, {"extract", 1, 0},
    {"family", 1, 0}, {"features", 1, 0}, {"fill", 1, 0}, {"filter", 1, 0}, {"floodfill", 2, 2},
    {"font", 1, 0}, {"foreground", 1, 0}, {"format", 1, 0}, {"frame", 1, 0}, {"function", 2, 0},
    {"fuzz", 1, 0}, {"fx", 1, 0}, {"gamma", 1, 1}, {"Gaussian", 1, 0}, {"gaussian-blur", 1, 0},
    {"geometry", 1, 0}, {"gravity", 1, 0}, {"grayscale", 1, 0}, {"green-primary", 1, 0},
    {"highlight-color", 1, 1}, {"hough-lines", 1, 1}, {"iconGeometry", 1, 0}, {"illuminant", 1, 0},
    {"implode", 1, 0}, {"insert", 1, 0}, {"intensity", 1, 0}, {"intent", 1, 0}, {"interlace", 1, 0},
    {"interline-spacing", 1, 0}, {"interpolate", 1, 0}, {"interpolative-resize", 1, 0},
    {"interword-spacing", 1, 0}, {"kerning", 1, 0}, {"kmeans", 1, 0}, {"kuwahara", 1, 0},
    {"label", 1, 0}, {"lat", 1, 0}, {"layers", 1, 0}, {"level", 1, 1}, {"level-colors", 1, 1},
    {"limit", 2, 0}, {"linear-stretch", 1, 0}, {"linewidth", 1, 0}, {"liquid-rescale", 1, 0},
    {"list", 1, 0}, {"local-contrast", 1, 0}, {"log", 1, 0}, {"loop", 1, 0},
    {"lowlight-color", 1, 0}, {"magnify", 1, 0}, {"map", 1, 0}, {"mask", 1, 0},
    {"mattecolor", 1, 0}, {"mean-shift", 1, 1}, {"median", 1, 0}, {"metric", 1, 0}, {"mode", 1, 1},
    {"modulate", 1, 0}, {"morph", 1, 0}, {"morphology", 2, 0}, {"motion-blur", 1, 0},
    {"noise", 1, 1}, {"opaque", 1, 1}, {"ordered-dither", 1, 0}, {"orient", 1, 0}, {"page", 1, 0},
    {"paint", 1, 0}, {"path", 1, 0}, {"pause", 1, 0}, {"pen", 1, 0}, {"perceptible", 1, 0},
    {"pointsize", 1, 0}, {"polaroid", 1, 0}, {"poly", 1, 0}, {"polynomial", 1, 0},
    {"posterize", 1, 0},
    {"precision", 1, 0}, {"preview", 1, 0}, {"print", 1, 0}, {"process", 1, 0}, {"profile", 1, 1},
    {"quality", 1, 0}, {"quantize", 1, 0}, {"radial-blur", 1, 0}, {"raise", 1, 1},
    {"random-threshold", 1, 0}, {"range-threshold", 1, 0}, {"read-mask", 1, 0},
    {"red-primary", 1, 0}, {"region", 1, 0}, {"remap", 1, 0}, {"repage", 1, 0}, {"resample", 1, 0},
    {"resize", 1, 0}, {"roll", 1, 0}, {"rotate", 1, 0}, {"rotational-blur", 1, 0}, {"sample", 1, 0},
    {"sampling-factor", 1, 0}, {"scale", 1, 0}, {"scene", 1, 0}, {"scenes", 1, 0}, {"seed", 1, 0},
    {"segment", 1, 0}, {"selective-blur", 1, 0}, {"sepia-tone", 1, 0}, {"set", 2, 1},
    {"shade", 1, 0}, {"shadow", 1, 0}, {"sharpen", 1, 0}, {"shave", 1, 0}, {"shear", 1, 0},
    {"sigmoidal-contrast", 1, 1}, {"similarity-threshold", 1, 0}, {"size", 1, 0}, {"sketch", 1, 0},
    {"smush", 1, 1}, {"snaps", 1, 0}, {"solarize", 1, 0}, {"sparse-color", 2, 0}, {"splice", 1, 0},
    {"spread", 1, 0}, {"statistic", 2, 0}, {"stegano", 1, 0}, {"stereo", 1, 0},
    {"storage-type", 1, 0}, {"stretch", 1, 0}, {"stroke", 1, 0}, {"strokewidth", 1, 1},
    {"style", 1, 0}, {"support", 1, 0}, {"swap", 1, 0}, {"swirl", 1, 0}, {"text-font", 1, 0},
    {"texture", 1, 0}, {"threshold", 1, 0}, {"thumbnail", 1, 0}, {"tile", 1, 0},
    {"tile-offset", 1, 0}, {"tint", 1, 1}, {"title", 1, 0}, {"transparent", 1, 1},
    {"transparent-color", 1, 1}, {"treedepth", 1, 0}, {"type", 1, 0}, {"undercolor", 1, 0},
    {"units", 1, 0}, {"unsharp", 1, 0}, {"view", 1, 0}, {"vignette", 1, 0},
    {"virtual-pixel", 1, 0}, {"visual", 1, 0}, {"watermark", 1, 0}, {"wave", 1, 0},
    {"wavelet-denoise", 1, 0}, {"weight", 1, 0}, {"white-point", 1, 0}, {"white-threshold", 1, 0},
    {"window", 1, 0}, {"word-break", 1, 0}, {"write", 1, 1}, {"write-mask", 1, 0},
};
// clang-format on

}  // namespace

int optionValueCount(const std::string& argument) {
  if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '+')) return 0;
  const std::string name = argument.substr(1);
  for (const ValueOption& option : kValueOptions) {
    if (equalsIgnoringCase(name, option.name)) {
      return argument[0] == '-' ? option.values : option.plusValues;
    }
  }
  return 0;
}
