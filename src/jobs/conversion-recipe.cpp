// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-recipe.h"

#include "core/ghostscript-device.h"
#include "core/text-digest.h"
#include "jobs/conversion.h"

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

ConversionRecipe recipeOf(const RunPlan& plan) {
  const ConversionSettings& settings = plan.settings;
  ConversionRecipe recipe;
  recipe.engine = engineName(plan.engine.kind);
  recipe.command = plan.engine.command;
  if (plan.engine.kind == EngineKind::Ghostscript) {
    const char* device = ghostscriptDeviceFor(settings.outputType);
    recipe.device = !plan.engine.ghostscriptDevice.empty() ? plan.engine.ghostscriptDevice
                    : device != nullptr                    ? device
                                                           : "";
    recipe.switches = ghostscriptSwitches(plan);
  } else if (plan.engine.kind == EngineKind::ImageMagick && imageMagickTrims(settings)) {
    recipe.switches = "-trim";
  }
  recipe.handedOn = settings.passThroughOptions;
  recipe.inputType = settings.inputType;
  recipe.outputType = settings.outputType;
  return recipe;
}
