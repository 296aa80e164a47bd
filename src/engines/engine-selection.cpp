// SPDX-License-Identifier: Apache-2.0
#include "engines/engine-selection.h"

#include <cstdio>
#include <string>

#include "core/ascii-case.h"
#include "core/end-run.h"
#include "core/ghostscript-device.h"
#include "engines/engine-location.h"
#include "engines/ghostscript-device-check.h"

namespace {

bool isPostScriptFamily(const std::string& type) {
  return equalsIgnoringCase(type, "eps") || equalsIgnoringCase(type, "epi") ||
         equalsIgnoringCase(type, "ps") || equalsIgnoringCase(type, "pdf");
}

// IrfanView cannot read or write these; Ghostscript is asked instead.
bool isIrfanViewMisfit(const std::string& type) {
  return equalsIgnoringCase(type, "eps") || equalsIgnoringCase(type, "pdf");
}

// Settles which engine is to be located from the request and the types,
// printing a line for each type that redirects a Ghostscript request.
void applyTypeRules(ConversionSettings& settings) {
  if (settings.engine == EngineKind::IrfanView &&
      (isIrfanViewMisfit(settings.inputType) || isIrfanViewMisfit(settings.outputType))) {
    settings.engine = EngineKind::Ghostscript;
  }

  if (settings.engine == EngineKind::Ghostscript) {
    if (!isPostScriptFamily(settings.inputType)) {
      // "Unsopported" is the message as users and their scripts know it.
      std::printf("Unsopported type of input image(s): %s! Use ImageMagick instead!\n",
                  settings.inputType.c_str());
      settings.engine = EngineKind::ImageMagick;
    }
    if (ghostscriptDeviceFor(settings.outputType) == nullptr) {
      // "Unsopported" as above.
      std::printf("Unsopported type of output image(s): %s! Use ImageMagick instead!\n",
                  settings.outputType.c_str());
      settings.engine = EngineKind::ImageMagick;
    }
  } else if (settings.engine == EngineKind::Auto) {
    bool epsInput = equalsIgnoringCase(settings.inputType, "eps");
    if (epsInput && equalsIgnoringCase(settings.outputType, "gz")) {
      settings.engine = EngineKind::PacompGz;
    } else if (epsInput && equalsIgnoringCase(settings.outputType, "gzeps")) {
      settings.engine = EngineKind::PacompGzEps;
    } else if (isPostScriptFamily(settings.inputType) &&
               ghostscriptDeviceFor(settings.outputType) != nullptr) {
      settings.engine = EngineKind::Ghostscript;
    } else {
      settings.engine = EngineKind::ImageMagick;
    }
  }
}

[[noreturn]] void endRunWith(const char* line) {
  std::fputs(line, stdout);
  endRun();
}

}  // namespace

void selectEngine(ConversionSettings& settings) {
  applyTypeRules(settings);

  switch (settings.engine) {
    case EngineKind::Ghostscript:
      // Nothing else reads what Ghostscript reads: no fallback.
      if (locateGhostscript(settings) != Location::Found) {
        endRunWith("Error: Cannot find Ghostscript!\n");
      }
      settleGhostscriptDevice(settings);
      return;
    case EngineKind::ImageMagick:
      if (locateImageMagick(settings) == Location::Found) return;
      settings.engine = EngineKind::IrfanView;
      if (locateIrfanView(settings) != Location::Found) {
        endRunWith("Error: Cannot find either ImageMagick or IrfanView!\n");
      }
      std::fputs("Error: Cannot find ImageMagick! Use IrfanView instead.\n", stdout);
      return;
    case EngineKind::IrfanView:
      if (locateIrfanView(settings) == Location::Found) return;
      settings.engine = EngineKind::ImageMagick;
      if (locateImageMagick(settings) != Location::Found) {
        endRunWith("Error: Cannot find either IrfanView or ImageMagick!\n");
      }
      std::fputs("Error: Cannot find IrfanView! Use ImageMagick instead.\n", stdout);
      return;
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      // The command builder looks for the archiver when it needs it.
      return;
    case EngineKind::Auto:  // never left by the type rules
      break;
  }
}
