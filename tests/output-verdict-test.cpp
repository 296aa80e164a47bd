// SPDX-License-Identifier: Apache-2.0
// The verdict on one input against real files in a directory: the shapes
// of a half-finished output that a rerun must convert again, the stand-ins
// that count as finished, and -update's reasons, each as -n words it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/output-verdict.h"
#include "core/ordered-output.h"
#include "host/platform.h"
#include "jobs/file-conversion.h"
#include "jobs/output-directory-names.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"
#include "jobs/run-plan.h"
#include "support/test-support.h"

namespace {

namespace fs = std::filesystem;
using Kind = OutputVerdict::Kind;

enum class Skipping { On, Update, Overwrite };

// An output file, and how its time stands to the input's.
struct Output {
  std::string name;
  std::string content = "x";
  int secondsAfterInput = 10;
};

// What the record shows of the input, which has changed since (so the
// record alone never skips it).
struct Recorded {
  std::string recipe;
  std::string handedOn;
};

struct VerdictCase {
  const char* what;
  EngineKind engine;
  std::string outputType;
  int pages;  // the input's declared pages
  Skipping skipping;
  std::vector<Output> outputs;
  std::optional<Recorded> recorded;
  Kind kind;
  std::string reason;  // "OUT/" stands for the output directory
};

const std::string kRecipe = "recipe-of-this-run";
const std::string kHandedOn = " -r300";

std::vector<VerdictCase> cases() {
  return {
      {"every declared page",
       EngineKind::Ghostscript,
       "png",
       3,
       Skipping::On,
       {{"doc1.png"}, {"doc2.png"}, {"doc3.png"}},
       std::nullopt,
       Kind::Skip,
       ""},
      {"a missing middle page",
       EngineKind::Ghostscript,
       "png",
       3,
       Skipping::On,
       {{"doc1.png"}, {"doc3.png"}},
       std::nullopt,
       Kind::MissingPage,
       "page 2 of its output is missing"},
      {"an empty middle page",
       EngineKind::Ghostscript,
       "png",
       3,
       Skipping::On,
       {{"doc1.png"}, {"doc2.png", ""}, {"doc3.png"}},
       std::nullopt,
       Kind::MissingPage,
       "page 2 of its output is missing"},
      {"an empty first page",
       EngineKind::Ghostscript,
       "png",
       3,
       Skipping::On,
       {{"doc1.png", ""}, {"doc2.png"}, {"doc3.png"}},
       std::nullopt,
       Kind::EmptyOutput,
       "its output OUT/doc1.png is empty"},
      {"no output",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::On,
       {},
       std::nullopt,
       Kind::NoOutput,
       "it has no output"},
      {"the first scene for a missing output",
       EngineKind::ImageMagick,
       "png",
       3,
       Skipping::On,
       {{"doc-0.png"}},
       std::nullopt,
       Kind::Skip,
       ""},
      {"the first scene for an empty output",
       EngineKind::ImageMagick,
       "png",
       3,
       Skipping::On,
       {{"doc.png", ""}, {"doc-0.png"}},
       std::nullopt,
       Kind::Skip,
       ""},
      {"an empty output and no first scene",
       EngineKind::ImageMagick,
       "png",
       3,
       Skipping::On,
       {{"doc.png", ""}},
       std::nullopt,
       Kind::EmptyOutput,
       "its output OUT/doc.png is empty"},
      {"-overwrite over a finished output",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::Overwrite,
       {{"doc.pdf"}},
       std::nullopt,
       Kind::OverwriteEvery,
       "-overwrite converts every file"},
      {"-update, output as new as the input",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::Update,
       {{"doc.pdf", "x", 0}},
       std::nullopt,
       Kind::Skip,
       ""},
      {"-update, output older",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::Update,
       {{"doc.pdf", "x", -10}},
       std::nullopt,
       Kind::InputNewer,
       "its input is newer than its output"},
      {"-update, last page older",
       EngineKind::Ghostscript,
       "png",
       3,
       Skipping::Update,
       {{"doc1.png"}, {"doc2.png"}, {"doc3.png", "x", -10}},
       std::nullopt,
       Kind::InputNewer,
       "its input is newer than its output"},
      {"-update, first scene for a missing output",
       EngineKind::ImageMagick,
       "png",
       3,
       Skipping::Update,
       {{"doc-0.png"}},
       std::nullopt,
       Kind::Skip,
       ""},
      {"-update, first scene older",
       EngineKind::ImageMagick,
       "png",
       3,
       Skipping::Update,
       {{"doc-0.png", "x", -10}},
       std::nullopt,
       Kind::InputNewer,
       "its input is newer than its output"},
      {"-update, same recipe",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::Update,
       {{"doc.pdf"}},
       Recorded{kRecipe, kHandedOn},
       Kind::Skip,
       ""},
      {"-update, other recipe, same words",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::Update,
       {{"doc.pdf"}},
       Recorded{"other-recipe", kHandedOn},
       Kind::ConverterChanged,
       "its converter, device or types have changed"},
      {"-update, other words",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::Update,
       {{"doc.pdf"}},
       Recorded{"other-recipe", ""},
       Kind::OptionsChanged,
       "its options have changed: (none) -> -r300"},
      {"without -update, other words",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::On,
       {{"doc.pdf", "x", -10}},
       Recorded{"other-recipe", ""},
       Kind::Skip,
       ""},
  };
}

// Sets path's time to seconds after reference's.
void setTimeAfter(const std::string& path, const std::string& reference, int seconds) {
  fs::last_write_time(path, fs::last_write_time(reference) + std::chrono::seconds(seconds));
}

TEST(OutputVerdict, DecidesFromTheFilesInPlace) {
  for (const VerdictCase& c : cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string inputDirectory = dir.path() + kDirSeparator + "in" + kDirSeparator;
    const std::string outputDirectory = dir.path() + kDirSeparator + "out" + kDirSeparator;
    makeDirectories(inputDirectory);
    makeDirectories(outputDirectory);
    writeFile(inputDirectory + "doc.ps", "%!PS\n");
    // The input's time set to itself: where the library keeps less of a
    // time than the file system (Windows, under Wine too), an output set
    // to the same time then is exactly as new.
    fs::last_write_time(inputDirectory + "doc.ps", fs::last_write_time(inputDirectory + "doc.ps"));
    for (const Output& output : c.outputs) {
      writeFile(outputDirectory + output.name, output.content);
      setTimeAfter(outputDirectory + output.name, inputDirectory + "doc.ps",
                   output.secondsAfterInput);
    }

    RunPlan plan;
    plan.engine.kind = c.engine;
    plan.settings.inputType = "ps";
    plan.settings.outputType = c.outputType;
    plan.settings.passThroughOptions = kHandedOn;
    plan.settings.skipExisting = c.skipping != Skipping::Overwrite;
    plan.settings.updateOutdated = c.skipping == Skipping::Update;
    FileConversion file;
    file.inputDirectory = inputDirectory;
    file.inputBaseName = "doc";
    file.outputDirectory = outputDirectory;
    file.outputBaseName = "doc";
    file.pageCount = c.pages;
    const OutputSet outputs(plan, file, countInputPages(plan, &file));

    RecordedConversion recorded;
    recorded.input = "doc.ps";
    if (c.recorded) {
      recorded.recipe = c.recorded->recipe;
      recorded.handedOn = c.recorded->handedOn;
    }
    OrderedOutput printed;
    OutputRecord record(outputDirectory, printed, OutputRecord::Use::ReadOnly);
    const VerdictInputs inputs{plan.settings,  kRecipe, inputDirectory,
                               recorded.input, record,  c.recorded ? &recorded : nullptr,
                               false,          false,   nullptr};

    const OutputVerdict verdict = outputVerdict(outputs, inputs);
    std::string reason = c.reason;
    if (reason.rfind("its output OUT/", 0) == 0) {
      reason.replace(11, 4, outputDirectory);
    }
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.reason, reason);
  }
}

// The record of the output directory names another input as the writer
// of a name of this one's: refused while skipping, replaced with
// -overwrite, both naming the other input.
TEST(OutputVerdict, AnotherInputsRecordedOutput) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "-overwrite" : "skipping");
    TempDir dir;
    const std::string directory = dir.path() + kDirSeparator;
    writeFile(directory + "doc.ps", "%!PS\n");
    writeFile(directory + "doc.pdf", "x");
    RecordedConversion other;
    other.input = "doc.eps";
    other.recipe = kRecipe;
    other.files = {{"doc.pdf", 1, {0}}};
    std::string why;
    ASSERT_TRUE(appendToRecord(directory + kRecordName, other, &why)) << why;

    RunPlan plan;
    plan.engine.kind = EngineKind::Ghostscript;
    plan.settings.inputType = "ps";
    plan.settings.outputType = "pdf";
    plan.settings.skipExisting = !overwrite;
    FileConversion file;
    file.inputDirectory = directory;
    file.inputBaseName = "doc";
    file.outputDirectory = directory;
    file.outputBaseName = "doc";
    const OutputSet outputs(plan, file, countInputPages(plan, &file));
    OrderedOutput printed;
    OutputRecord record(directory, printed, OutputRecord::Use::ReadOnly);
    const std::string inputName = "doc.ps";
    const VerdictInputs inputs{plan.settings, kRecipe, directory, inputName, record,
                               nullptr,       false,   false,     nullptr};

    const OutputVerdict verdict = outputVerdict(outputs, inputs);
    EXPECT_EQ(verdict.kind, overwrite ? Kind::ReplaceOthersOutput : Kind::RefuseOthersOutput);
    EXPECT_EQ(verdict.othersOutput, "doc.pdf");
    EXPECT_EQ(verdict.otherInput, "doc.eps");
    EXPECT_EQ(verdict.reason,
              "its output " + directory + "doc.pdf is the output of " + directory + "doc.eps");
  }
}

}  // namespace
