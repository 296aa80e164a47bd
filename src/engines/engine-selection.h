// SPDX-License-Identifier: Apache-2.0
// Choosing, once per run, the converter that does every conversion.
#ifndef BROVANTA_ENGINES_ENGINE_SELECTION_H_
#define BROVANTA_ENGINES_ENGINE_SELECTION_H_

#include <string>

#include "core/conversion-settings.h"

// The converter a run uses, as selection chose and located it.
struct SelectedEngine {
  EngineKind kind = EngineKind::Auto;  // never Auto once selected
  // The command text that starts it, as location found it; empty for the
  // archiver, which is looked for anew for every file.
  std::string command;
  // The device Ghostscript writes with in place of the table's, which the
  // located Ghostscript lacks; empty: the table's device.
  std::string ghostscriptDevice;
  // -group with ImageMagick: the command text of the mogrify that belongs
  // to the located converter; empty when there is none.
  std::string mogrifyCommand;
};

// Settles the engine from the requested one (settings.engine) and the two
// types, locates that converter (falling back between ImageMagick and
// IrfanView), settles the device of a located Ghostscript that lacks the
// table's, and ends the process with status 1 when no usable converter is
// found.
SelectedEngine selectEngine(const ConversionSettings& settings);

#endif  // BROVANTA_ENGINES_ENGINE_SELECTION_H_
