// SPDX-License-Identifier: Apache-2.0
// What a conversion is asked to do, whatever runs it: the converter and
// its located command, the device, the switches, the handed-on words and
// the two types. Its identity is a digest of these, the same on every run
// and host, so that a record of an earlier conversion can tell whether it
// was asked to do the same. Every command of a conversion, one file's or
// a group's, is composed from it, and only it reads the handed-on words.
#ifndef BROVANTA_JOBS_CONVERSION_RECIPE_H_
#define BROVANTA_JOBS_CONVERSION_RECIPE_H_

#include <string>
#include <vector>

#include "jobs/output-set.h"
#include "jobs/page-selection.h"
#include "jobs/run-plan.h"

struct ConversionRecipe {
  // ---- The parts of the identity ----
  std::string engine;    // the converter's kind: "Ghostscript", "ImageMagick" ...
  std::string command;   // its command as location found it
  std::string device;    // Ghostscript's device; empty for the others
  std::string switches;  // what the program adds of its own (-dSAFER ..., -trim)
  // The handed-on words as the command line carries them, each after one
  // blank (ConversionSettings::passThroughOptions): the text every
  // command carries as it stands.
  std::string handedOn;
  std::string inputType;
  std::string outputType;

  // ---- Not in the identity: what follows from the parts or the plan ----
  EngineKind kind = EngineKind::Auto;
  // handedOn as the converter receives it, one argument a word, read by
  // the rules that wrote it (splitCommandWords).
  std::vector<std::string> handedOnWords;
  // ImageMagick's mogrify beside the converter; empty when there is none.
  std::string mogrifyCommand;
  // Ghostscript: the pages its handed-on words choose, and those words as
  // it takes them, each argument file (@name) read once, here, in its
  // place. Whole, and no words, for the other converters.
  PageSelection pages;
  std::vector<std::string> ghostscriptWords;

  // The digest of the identity's parts: 16 hexadecimal digits.
  std::string identity() const;

  // One of the handed-on words holds piece (-trim in -x-trim too). The
  // words hold what the text does: commandLineWord adds only blanks,
  // quotes and backslashes, which no piece asked about holds.
  bool handsOnWordWith(const char* piece) const;
  // ImageMagick gets -trim before the handed-on words.
  bool trims() const { return kind == EngineKind::ImageMagick && switches == "-trim"; }
};

// The recipe of every conversion of plan's run.
ConversionRecipe recipeOf(const RunPlan& plan);

// ---- The commands composed from a recipe ----
// Each is the text as the converter reads it, before the interpreter's
// escapes (runnableCommand).

// Ghostscript's command for inputPath, writing outputs, with pageSwitches
// (empty, or beginning with a blank) after the device; empty when it has
// no device for the output type.
std::string ghostscriptCommand(const ConversionRecipe& recipe, const std::string& inputPath,
                               const OutputSet& outputs, const std::string& pageSwitches = "");
std::string imageMagickCommand(const ConversionRecipe& recipe, const std::string& inputPath,
                               const std::string& outputPath);
std::string irfanViewCommand(const ConversionRecipe& recipe, const std::string& inputPath,
                             const std::string& outputPath);
std::string archiverCommand(const ConversionRecipe& recipe, const std::string& inputPath,
                            const OutputSet& outputs);
// What a grouped Ghostscript process begins with: the converter, its
// switches and the device.
std::string ghostscriptGroupHead(const ConversionRecipe& recipe);
// What a mogrify group's command begins with, up to its members: mogrify
// with -verbose, the switches, the handed-on words and the output format.
std::string mogrifyGroupHead(const ConversionRecipe& recipe);

// Whether a composed command can run: its text as the command interpreter
// takes it, or why not.
struct RunnableCommand {
  bool runs = false;
  std::string text;  // runs: what the interpreter is given
  // It is longer than the host allows (kCommandLineCapacity).
  bool tooLong = false;
  // Neither: why the interpreter cannot take it.
  std::string problem;
};
RunnableCommand runnableCommand(const std::string& command);

#endif  // BROVANTA_JOBS_CONVERSION_RECIPE_H_
