// SPDX-License-Identifier: Apache-2.0
// Choosing, once per run, the converter that does every conversion.
#ifndef BROVANTA_ENGINES_ENGINE_SELECTION_H_
#define BROVANTA_ENGINES_ENGINE_SELECTION_H_

#include "core/conversion-settings.h"

// Settles settings.engine from the requested engine and the two types,
// locates that converter (falling back between ImageMagick and IrfanView),
// settles the device of a located Ghostscript that lacks the table's, and
// ends the process with status 1 when no usable converter is found.
void selectEngine(ConversionSettings& settings);

#endif  // BROVANTA_ENGINES_ENGINE_SELECTION_H_
