// SPDX-License-Identifier: Apache-2.0
// What a conversion is asked to do, whatever runs it: the converter and
// its located command, the device, the switches, the handed-on words and
// the two types. Its identity is a digest of these, the same on every run
// and host, so that a record of an earlier conversion can tell whether it
// was asked to do the same.
#ifndef BROVANTA_JOBS_CONVERSION_RECIPE_H_
#define BROVANTA_JOBS_CONVERSION_RECIPE_H_

#include <string>

#include "jobs/run-plan.h"

struct ConversionRecipe {
  std::string engine;    // the converter's kind: "Ghostscript", "ImageMagick" ...
  std::string command;   // its command as location found it
  std::string device;    // Ghostscript's device; empty for the others
  std::string switches;  // what the program adds of its own (-dSAFER ..., -trim)
  // The handed-on words as the command line carries them, each after one
  // blank (ConversionSettings::passThroughOptions).
  std::string handedOn;
  std::string inputType;
  std::string outputType;

  // The digest of every part: 16 hexadecimal digits.
  std::string identity() const;
};

// The recipe of every conversion of plan's run.
ConversionRecipe recipeOf(const RunPlan& plan);

#endif  // BROVANTA_JOBS_CONVERSION_RECIPE_H_
