// SPDX-License-Identifier: Apache-2.0
#include "jobs/grouping.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/ascii-case.h"
#include "core/ghostscript-device.h"
#include "host/platform.h"
#include "jobs/conversion-recipe.h"

namespace {

// Parameters (-d, -s, -r, -g), quiet (-q) and a library path (-I) are the
// same for every document of a process; a device or output file of the
// user's, a file, code or an argument file would not be. Returns the
// first word that is none of those, or empty.
std::string otherThanParameters(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    const std::string lower = asciiLowerCopy(word);
    const bool parameter = lower.size() > 2 && lower[0] == '-' &&
                           std::string("dsrgqi").find(lower[1]) != std::string::npos;
    if (!parameter && lower != "-q") return word;
    if (lower.compare(0, 9, "-sdevice=") == 0 || lower.compare(0, 13, "-soutputfile=") == 0) {
      return word;
    }
  }
  return std::string();
}

// Options whose value is a geometry, where "%" means per cent.
bool takesGeometry(const std::string& word) {
  static const char* const kGeometryOptions[] = {"resize",
                                                 "thumbnail",
                                                 "scale",
                                                 "sample",
                                                 "adaptive-resize",
                                                 "interpolative-resize",
                                                 "liquid-rescale",
                                                 "extent",
                                                 "border",
                                                 "frame",
                                                 "shave",
                                                 "geometry",
                                                 "density",
                                                 "resample",
                                                 "chop",
                                                 "splice",
                                                 "roll",
                                                 "repage",
                                                 "page",
                                                 "size"};
  const std::string lower = asciiLowerCopy(word);
  if (lower.size() < 2 || (lower[0] != '-' && lower[0] != '+')) return false;
  for (const char* option : kGeometryOptions) {
    if (lower.substr(1) == option) return true;
  }
  return false;
}

// mogrify runs the same operators on each file as convert does, but not
// those that act on a list of images or name files, nor a percent escape,
// which would read the output's name where convert reads the input's (a
// geometry's per cent is none). Returns the first word that stops it, or
// empty.
std::string notActingOnEachImage(const std::vector<std::string>& words) {
  // clang-format off
  static const char* const kListOptions[] = {
      "(", ")", "\\(", "\\)", "clone", "delete", "insert", "swap", "duplicate", "reverse",
      "write", "path", "format", "respect-parentheses", "script", "append", "flatten",
      "mosaic", "layers", "coalesce", "combine", "composite", "compare", "complex",
      "deconstruct", "evaluate-sequence", "average", "fx", "morph", "smush", "fft", "ift",
      "hald-clut", "clut", "process", "read", "print", "identify", "separate", "crop",
      // What -verbose, which a group runs with, makes print more.
      "verbose", "distort", "morphology", "convolve", "sparse-color", "color-matrix",
  };
  // clang-format on
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool geometry = i > 0 && takesGeometry(words[i - 1]);
    if (!geometry && word.find('%') != std::string::npos) return word;
    const std::string lower = asciiLowerCopy(word);
    for (const char* option : kListOptions) {
      const std::string name = option;
      if (lower == name || ((lower[0] == '-' || lower[0] == '+') && lower.substr(1) == name)) {
        return word;
      }
    }
  }
  return std::string();
}

// ImageMagick reads these through another program, whose commands its
// -verbose would show.
bool readThroughDelegate(const std::string& type) {
  for (const char* delegated : {"ps", "eps", "epi", "pdf", "ai", "svg"}) {
    if (equalsIgnoringCase(type, delegated)) return true;
  }
  return false;
}

}  // namespace

GroupKind groupKindOf(const RunPlan& plan, const ConversionRecipe& recipe) {
  std::string why;
  return groupKindOf(plan, recipe, &why);
}

GroupKind groupKindOf(const RunPlan& plan, const ConversionRecipe& recipe, std::string* why) {
  why->clear();
  const ConversionSettings& settings = plan.settings;
  if (!settings.grouped) return GroupKind::None;
  const std::vector<std::string>& words = recipe.handedOnWords;
  std::string word;
  switch (plan.engine.kind) {
    case EngineKind::Ghostscript:
      if (!ghostscriptWritesRaster(settings.outputType)) {
        *why = "Ghostscript writes " + settings.outputType + " over a whole document";
      } else if (!(word = otherThanParameters(words)).empty()) {
        *why = "the handed-on " + word + " would not be the same for each document";
      } else if (!recipe.pages.whole() && !(equalsIgnoringCase(settings.inputType, "pdf") &&
                                            recipe.pages.kind == PageSelection::Kind::Chosen)) {
        // PostScript's pages are counted on across the documents of one
        // process, so the first page would be the group's, not each
        // document's; a PDF file is opened as a document of its own.
        *why = recipe.pages.kind == PageSelection::Kind::Unknown
                   ? std::string("the pages the handed-on options choose are not worked out")
                   : "the handed-on options choose pages of " + settings.inputType + " input";
      } else {
        return GroupKind::Ghostscript;
      }
      return GroupKind::None;
    case EngineKind::ImageMagick:
      if (plan.engine.mogrifyCommand.empty()) {
        *why = "there is no mogrify beside the converter";
      } else if (readThroughDelegate(settings.inputType)) {
        *why = "ImageMagick reads " + settings.inputType + " through another program";
      } else if (!(word = notActingOnEachImage(words)).empty()) {
        *why = "the handed-on " + word + " does not act on each image alone";
      } else {
        return GroupKind::Mogrify;
      }
      return GroupKind::None;
    case EngineKind::IrfanView:
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
    case EngineKind::Auto:
      break;
  }
  *why = "its converter takes one file at a time";
  return GroupKind::None;
}

std::string whyNamesDoNotFitGroup(GroupKind group, const FileConversion& file,
                                  const std::string& inputPath, const std::string& directory,
                                  bool plainNames) {
  switch (group) {
    case GroupKind::Ghostscript:
      if (plainNames) return "its names are not UTF-8";
      // Alone, Ghostscript reads them in its output's name as wildcards.
      if ((directory + file.outputBaseName).find_first_of("*?") != std::string::npos) {
        return "its output's path holds \"*\" or \"?\"";
      }
      if (directory.find(kPathListSeparator) != std::string::npos) {
        return std::string("its output directory's path holds \"") + kPathListSeparator + "\"";
      }
      return std::string();
    case GroupKind::Mogrify:
      if (file.inputBaseName.empty() || file.outputBaseName != file.inputBaseName) {
        return "its output is not named after its input";
      }
      if ((inputPath + directory).find('%') != std::string::npos) return "its path holds \"%\"";
      // mogrify's lines, which tell how far it got, would split its name.
      if (inputPath.find_first_of("\r\n") != std::string::npos)
        return "its path holds a line break";
      return std::string();
    case GroupKind::None:
      break;
  }
  return "it is not grouped";
}

std::string groupedEchoLine(GroupKind kind, const std::string& inputPath,
                            const std::string& outputPath) {
  const char* process = kind == GroupKind::Ghostscript ? "Ghostscript" : "ImageMagick mogrify";
  return ">>>Grouped " + std::string(process) + " run: " + inputPath + " => " + outputPath +
         "...\n";
}

std::vector<std::vector<std::size_t>> balancedGroups(const std::vector<long long>& weights,
                                                     int places) {
  const std::size_t files = weights.size();
  if (files == 0) return {};
  std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(places, 1)));
  count = std::max(count, (files + kMostGroupMembers - 1) / kMostGroupMembers);
  count = std::min(count, files);
  std::vector<std::size_t> order(files);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&weights](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
  std::vector<std::vector<std::size_t>> groups(count);
  std::vector<long long> load(count, 0);
  for (std::size_t file : order) {
    std::size_t lightest = count;
    for (std::size_t g = 0; g < count; ++g) {
      if (groups[g].size() >= kMostGroupMembers) continue;
      if (lightest == count || load[g] < load[lightest]) lightest = g;
    }
    groups[lightest].push_back(file);
    load[lightest] += weights[file];
  }
  for (std::vector<std::size_t>& group : groups) std::sort(group.begin(), group.end());
  return groups;
}
