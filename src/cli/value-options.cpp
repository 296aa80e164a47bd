#include "cli/value-options.h"

#include "core/ascii-case.h"

namespace {

// ImageMagick options whose value is a separate argument. Ghostscript
// switches carry their value inside the argument, so none is listed.
const char* const kValueOptions[] = {
    "-affine", "-authenticate", "-backdrop", "-background", "-blue-primary", "-blur",
    "-border", "-bordercolor", "-borderwidth", "-box", "-cache", "-channel",
    "-charcoal", "-chop", "-colorize", "-colormap", "-colors", "-colorspace",
    "-comment", "-compose", "-compress", "-convolve", "-crop", "-cycle",
    "-debug", "-delay", "-density", "-depth", "-displace", "-display",
    "-dispose", "-dissolve", "-draw", "-edge", "-emboss", "-encoding",
    "-endian", "-extract", "-fill", "-filter", "-font", "-foreground",
    "-format", "-frame", "-fuzz", "-gamma", "-Gaussian", "-geometry",
    "-gravity", "-green-primary", "-iconGeometry", "-implode", "-intent", "-interlace",
    "-label", "-lat", "-level", "-limit", "-list", "-log",
    "-loop", "-magnify", "-map", "-mask", "-mattecolor", "-median",
    "-mode", "-modulate", "-morph", "-noise", "-opaque", "-page",
    "-paint", "-pause", "-pen", "-pointsize", "-preview", "-process",
    "-profile", "-quality", "-raise", "-red-primary", "-region", "-resize",
    "-roll", "-rotate", "-sample", "-sampling-factor", "-scale", "-scene",
    "-scenes", "-seed", "-segment", "-shade", "-shadow", "-sharpen",
    "-shave", "-shear", "-size", "-snaps", "-solarize", "-spread",
    "-stegano", "-stroke", "-strokewidth", "-swirl", "-text-font", "-texture",
    "-threshold", "-tile", "-title", "-transparent", "-treedepth", "-type",
    "-update", "-units", "-unsharp", "-view", "-virtual-pixel", "-visual",
    "-watermark", "-wave", "-white-point", "-window", "-write",
};

}  // namespace

bool optionTakesValue(const std::string& argument) {
  for (const char* name : kValueOptions) {
    if (equalsIgnoringCase(argument, name)) return true;
  }
  return false;
}
