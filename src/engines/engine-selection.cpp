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

// Turns the requested engine and the two types into a converter that was found on the machine, in
// two stages. The type rules first settle a kind from the settings alone; selectEngine then
// locates that kind and, for ImageMagick and IrfanView, tries the other one when it is missing.
// The locate calls share one ConverterCommands, and the field of the converter that was found is
// copied into the result. The Ghostscript device and the mogrify are looked up only after that
// copy, because both lookups take the command as input.
bool isPostScriptFamily(const std::string& type) {
  return equalsIgnoringCase(type, "eps") || equalsIgnoringCase(type, "epi") ||
         equalsIgnoringCase(type, "ps") || equalsIgnoringCase(type, "pdf");
}

// IrfanView cannot read or write these; Ghostscript is asked instead.
bool isIrfanViewMisfit(const std::string& type) {
  return equalsIgnoringCase(type, "eps") || equalsIgnoringCase(type, "pdf");
}

// Which engine is to be located from the request and the types, printing
// a line for each type that redirects a Ghostscript request.
EngineKind applyTypeRules(const ConversionSettings& settings) {
  EngineKind engine = settings.engine;
  // The redirected request still has to pass the Ghostscript checks below. IrfanView asked for jpg
  // to pdf becomes Ghostscript here, then ImageMagick, because jpg is not in the PostScript
  // family.
  if (engine == EngineKind::IrfanView &&
      (isIrfanViewMisfit(settings.inputType) || isIrfanViewMisfit(settings.outputType))) {
    engine = EngineKind::Ghostscript;
  }

  if (engine == EngineKind::Ghostscript) {
    if (!isPostScriptFamily(settings.inputType)) {
      // "Unsopported" is the message as users and their scripts know it.
      std::printf("Unsopported type of input image(s): %s! Use ImageMagick instead!\n",
                  settings.inputType.c_str());
      engine = EngineKind::ImageMagick;
    }
    // Tested even when the input type has already failed, so a request with two unsuitable types
    // prints both lines.
    if (ghostscriptDeviceFor(settings.outputType) == nullptr) {
      // "Unsopported" as above.
      std::printf("Unsopported type of output image(s): %s! Use ImageMagick instead!\n",
                  settings.outputType.c_str());
      engine = EngineKind::ImageMagick;
    }
  } else if (engine == EngineKind::Auto) {
    bool epsInput = equalsIgnoringCase(settings.inputType, "eps");
    // The archiver pairs come before the device lookup, so eps to gz gets the archiver whatever
    // the table holds. Only eps input qualifies: ps to gz falls through to the PostScript test.
    if (epsInput && equalsIgnoringCase(settings.outputType, "gz")) {
      engine = EngineKind::PacompGz;
    } else if (epsInput && equalsIgnoringCase(settings.outputType, "gzeps")) {
      engine = EngineKind::PacompGzEps;
    } else if (isPostScriptFamily(settings.inputType) &&
               ghostscriptDeviceFor(settings.outputType) != nullptr) {
      engine = EngineKind::Ghostscript;
    } else {
      engine = EngineKind::ImageMagick;
    }
  }
  return engine;
}

// Never returns, so the code after a failed locate can rely on a stored command.
[[noreturn]] void endRunWith(const char* line) {
  std::fputs(line, stdout);
  endRun();
}

}  // namespace

SelectedEngine selectEngine(const ConversionSettings& settings) {
  SelectedEngine selected;
  selected.kind = applyTypeRules(settings);
  ConverterCommands commands;

  switch (selected.kind) {
    case EngineKind::Ghostscript:
      // Nothing else reads what Ghostscript reads: no fallback.
      if (locateGhostscript(settings, &commands) != Location::Found) {
        endRunWith("Error: Cannot find Ghostscript!\n");
      }
      selected.command = commands.ghostscriptCommand;
      selected.ghostscriptDevice = successorDevice(settings, selected.command);
      return selected;
    case EngineKind::ImageMagick:
      if (locateImageMagick(settings, &commands) == Location::Found) {
        selected.command = commands.imageMagickCommand;
        if (settings.grouped) selected.mogrifyCommand = locateMogrify(settings, selected.command);
        return selected;
      }
      selected.kind = EngineKind::IrfanView;
      if (locateIrfanView(settings, &commands) != Location::Found) {
        endRunWith("Error: Cannot find either ImageMagick or IrfanView!\n");
      }
      // Printed only once IrfanView is located; when both are missing, the line above is the only
      // one and the run ends there.
      std::fputs("Error: Cannot find ImageMagick! Use IrfanView instead.\n", stdout);
      selected.command = commands.irfanViewCommand;
      return selected;
    case EngineKind::IrfanView:
      if (locateIrfanView(settings, &commands) == Location::Found) {
        selected.command = commands.irfanViewCommand;
        return selected;
      }
      selected.kind = EngineKind::ImageMagick;
      if (locateImageMagick(settings, &commands) != Location::Found) {
        endRunWith("Error: Cannot find either IrfanView or ImageMagick!\n");
      }
      std::fputs("Error: Cannot find IrfanView! Use ImageMagick instead.\n", stdout);
      selected.command = commands.imageMagickCommand;
      // The fallback repeats the lookup of the direct ImageMagick case; without it a grouped run
      // that began with IrfanView would get no mogrify.
      if (settings.grouped) selected.mogrifyCommand = locateMogrify(settings, selected.command);
      return selected;
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      // The command builder looks for the archiver when it needs it.
      return selected;
    case EngineKind::Auto:  // never left by the type rules
      break;
  }
  return selected;
}
