// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-recipe.h"

#include <algorithm>

#include "core/ascii-case.h"
#include "core/ghostscript-device.h"
#include "core/text-digest.h"
#include "engines/converter-names.h"
#include "host/command-words.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"

namespace {

const char* engineName(EngineKind kind) {
  switch (kind) {
    case EngineKind::ImageMagick:
      return "ImageMagick";
    case EngineKind::Ghostscript:
      return "Ghostscript";
    case EngineKind::PacompGz:
      return "archiver";
    case EngineKind::PacompGzEps:
      return "archiver-gz-eps";
    case EngineKind::IrfanView:
      return "IrfanView";
    case EngineKind::Auto:
      break;
  }
  return "none";
}

bool isOneOf(const std::string& type, const char* a, const char* b) {
  return equalsIgnoringCase(type, a) || equalsIgnoringCase(type, b);
}

// What follows Ghostscript's name in its command, up to the output file:
// its switches, the handed-on words and the device; empty when it has no
// device for the output type and none is handed on.
std::string ghostscriptSwitches(const RunPlan& plan, const std::vector<std::string>& words) {
  const ConversionSettings& settings = plan.settings;
  std::string switches = " -q -dSAFER -dBATCH -dNOPAUSE";
  if (isOneOf(settings.inputType, "eps", "epi")) switches += " -dEPSCrop";
  switches += settings.passThroughOptions;
  if (!handsOnGhostscriptDevice(words)) {
    const char* device = ghostscriptDeviceFor(settings.outputType);
    if (device == nullptr) return std::string();
    switches +=
        " -sDEVICE=" + (plan.engine.ghostscriptDevice.empty() ? std::string(device)
                                                              : plan.engine.ghostscriptDevice);
  }
  return switches;
}

// An argument file of Ghostscript's, named relative to the directory the
// program and its converters run in. One larger than any list of options
// is taken as unreadable.
bool readArgumentFile(const std::string& path, std::string* text) {
  constexpr std::uint64_t kMostArgumentFileBytes = 1 << 20;
  InputFile* opened = nullptr;
  if (hostOpenInputFile(path, &opened) != OpenInputResult::Opened) return false;
  const InputFileHolder file(opened);
  const std::uint64_t size = hostInputFileSize(file.get());
  if (size > kMostArgumentFileBytes) return false;
  text->resize(static_cast<std::size_t>(size));
  return hostReadInputFile(file.get(), 0, &(*text)[0], text->size()) == text->size();
}

}  // namespace

std::string ConversionRecipe::identity() const {
  // Each part ends with a zero byte, which no part holds, so that no two
  // different recipes join into the same text.
  std::string text = "recipe 1";
  for (const std::string* part :
       {&engine, &command, &device, &switches, &handedOn, &inputType, &outputType}) {
    text += '\0';
    text += *part;
  }
  return textDigest(text);
}

bool ConversionRecipe::handsOnWordWith(const char* piece) const {
  return std::any_of(handedOnWords.begin(), handedOnWords.end(), [piece](const std::string& word) {
    return word.find(piece) != std::string::npos;
  });
}

ConversionRecipe recipeOf(const RunPlan& plan) {
  const ConversionSettings& settings = plan.settings;
  ConversionRecipe recipe;
  recipe.kind = plan.engine.kind;
  recipe.engine = engineName(plan.engine.kind);
  recipe.command = plan.engine.command;
  recipe.mogrifyCommand = plan.engine.mogrifyCommand;
  recipe.handedOn = settings.passThroughOptions;
  recipe.handedOnWords = splitCommandWords(settings.passThroughOptions);
  if (plan.engine.kind == EngineKind::Ghostscript) {
    const char* device = ghostscriptDeviceFor(settings.outputType);
    recipe.device = !plan.engine.ghostscriptDevice.empty() ? plan.engine.ghostscriptDevice
                    : device != nullptr                    ? device
                                                           : "";
    recipe.switches = ghostscriptSwitches(plan, recipe.handedOnWords);
    recipe.pages =
        ghostscriptPageSelection(recipe.handedOnWords, readArgumentFile, &recipe.ghostscriptWords);
  } else if (plan.engine.kind == EngineKind::ImageMagick &&
             isOneOf(settings.inputType, "eps", "epi") && !recipe.handsOnWordWith("-trim")) {
    // An EPS input, unless the handed-on words trim already.
    recipe.switches = "-trim";
  }
  recipe.inputType = settings.inputType;
  recipe.outputType = settings.outputType;
  return recipe;
}

std::string ghostscriptCommand(const ConversionRecipe& recipe, const std::string& inputPath,
                               const OutputSet& outputs, const std::string& pageSwitches) {
  if (recipe.switches.empty()) return std::string();
  return "\"" + recipe.command + recipe.switches + pageSwitches +
         " \"-sOutputFile=" + outputs.ghostscriptOutputFile() + "\" \"" + inputPath + "\"\"";
}

std::string imageMagickCommand(const ConversionRecipe& recipe, const std::string& inputPath,
                               const std::string& outputPath) {
  return "\"" + recipe.command + (recipe.trims() ? " -trim " : " ") + recipe.handedOn + " \"" +
         inputPath + "\" \"" + OutputSet::percentEscaped(outputPath) + "\"\"";
}

std::string irfanViewCommand(const ConversionRecipe& recipe, const std::string& inputPath,
                             const std::string& outputPath) {
  return "\"" + recipe.command + " \"" + inputPath + "\" " + recipe.handedOn + " /convert=\"" +
         outputPath + "\"\"";
}

std::string archiverCommand(const ConversionRecipe& recipe, const std::string& inputPath,
                            const OutputSet& outputs) {
  return std::string(kArchiverCommandWord) + " -a " + recipe.handedOn + " \"" +
         outputs.path(outputs.firstName()) + "\" \"" + inputPath + "\"";
}

std::string ghostscriptGroupHead(const ConversionRecipe& recipe) {
  // Grouped runs write raster types only, each of which has a device.
  return "\"" + recipe.command + recipe.switches + " -dNOOUTERSAVE";
}

std::string mogrifyGroupHead(const ConversionRecipe& recipe) {
  // -verbose: mogrify names each input once it has read it, so a stop
  // request tells the file being converted from those finished before it.
  return "\"" + recipe.mogrifyCommand + " -verbose" + (recipe.trims() ? " -trim" : "") +
         recipe.handedOn + " -format \"" + recipe.outputType + "\"";
}

RunnableCommand runnableCommand(const std::string& command) {
  RunnableCommand runnable;
  if (!hostInterpreterText(command, &runnable.text, &runnable.problem)) {
    runnable.text.clear();
    return runnable;
  }
  runnable.tooLong = runnable.text.size() > kCommandLineCapacity;
  if (runnable.tooLong) return runnable;
  runnable.runs = true;
  return runnable;
}
