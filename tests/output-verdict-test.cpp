// SPDX-License-Identifier: Apache-2.0
// The verdict on one input against real files in a directory: the shapes
// of a half-finished output that a rerun must convert again, the stand-ins
// that count as finished, what is no file in an output's place, and
// -update's reasons, each as -n words it.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "batch/output-verdict.h"
#include "core/ordered-output.h"
#include "host/platform.h"
#include "jobs/file-conversion.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"
#include "jobs/run-plan.h"
#include "support/test-support.h"

namespace {

namespace fs = std::filesystem;
using Kind = OutputVerdict::Kind;

// The test turns these into two settings: On and Update both leave skipExisting true, and Update
// adds updateOutdated on top. Overwrite clears skipExisting, so even a finished output is
// converted again.
enum class Skipping { On, Update, Overwrite };

// What stands under an output's name.
enum class Entry { File, DanglingLink, LinkToFile, Directory, Fifo };

// An output file, and how its time stands to the input's.
struct Output {
  // The bare name inside the output directory. It must be spelled as the OutputSet of the case
  // spells it: doc2.png for a page out of 3, doc.pdf for a document-wide type, doc-0.png for a
  // first scene.
  std::string name;
  // One byte by default, since an empty file does not count as finished. The cases about empty
  // outputs pass "" here.
  std::string content = "x";
  // Zero still counts as up to date under -update, while -10 makes the input the newer one. One
  // old page is enough: doc3.png at -10 outdates the output although doc1.png and doc2.png are at
  // +10. Applied to files and link targets; the other entries ignore it.
  int secondsAfterInput = 10;
  Entry entry = Entry::File;
};

// What the record shows of the input, which has changed since (so the
// record alone never skips it).
struct Recorded {
  // Compared with kRecipe. A different recipe is a reason to convert under -update, but without
  // -update it changes nothing.
  std::string recipe;
  // The options recorded back then, set against kHandedOn to word the reason. With a different
  // recipe, equal options give ConverterChanged and unequal ones OptionsChanged; an empty string
  // is worded as "(none)".
  std::string handedOn;
};

// The rows fill this by position, so a new member belongs at the end with a default, as
// inputChanged has, or every row must be changed.
struct VerdictCase {
  const char* what;
  EngineKind engine;
  std::string outputType;
  int pages;  // the input's declared pages
  Skipping skipping;
  std::vector<Output> outputs;
  // Without a value the verdict is given a null pointer for the earlier conversion, so it has just
  // the files and their times to go by.
  std::optional<Recorded> recorded;
  Kind kind;
  std::string reason;  // "OUT/" stands for the output directory
  // The input's size, time or identity differ from those recorded.
  bool inputChanged = false;
};

// Any text serves, as it is handed to the verdict directly and not worked out from the plan. What
// counts is whether a recorded recipe equals it.
const std::string kRecipe = "recipe-of-this-run";
// The leading blank belongs to the value, yet the expected reason has a single blank between the
// arrow and -r300.
const std::string kHandedOn = " -r300";

// Neighbouring rows mostly differ in one thing, which shows what decides. Of three pages, an empty
// doc2.png reads as a missing page, but an empty doc1.png as an empty output. An input changed
// with its output 10 seconds newer is converted under -update, where the times alone would have
// skipped it, and skipped without it. A directory in an output's place is refused even with
// -overwrite, whereas a dangling link or a FIFO is to be replaced.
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
      {"a dangling link for the output",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::On,
       {{"doc.pdf", "", 10, Entry::DanglingLink}},
       std::nullopt,
       Kind::ReplaceNoFile,
       "its output OUT/doc.pdf is not a regular file"},
      {"a dangling link for a middle page, -update",
       EngineKind::Ghostscript,
       "png",
       3,
       Skipping::Update,
       {{"doc1.png"}, {"doc2.png", "", 10, Entry::DanglingLink}, {"doc3.png"}},
       std::nullopt,
       Kind::ReplaceNoFile,
       "its output OUT/doc2.png is not a regular file"},
      {"a FIFO for the output",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::On,
       {{"doc.pdf", "", 10, Entry::Fifo}},
       std::nullopt,
       Kind::ReplaceNoFile,
       "its output OUT/doc.pdf is not a regular file"},
      {"a link to a finished file counts as that file",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::On,
       {{"doc.pdf", "x", 10, Entry::LinkToFile}},
       std::nullopt,
       Kind::Skip,
       ""},
      {"a directory for the output",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::On,
       {{"doc.pdf", "", 10, Entry::Directory}},
       std::nullopt,
       Kind::RefuseDirectory,
       "its output OUT/doc.pdf is a directory"},
      {"a directory for a middle page",
       EngineKind::Ghostscript,
       "png",
       3,
       Skipping::On,
       {{"doc1.png"}, {"doc2.png", "", 10, Entry::Directory}, {"doc3.png"}},
       std::nullopt,
       Kind::RefuseDirectory,
       "its output OUT/doc2.png is a directory"},
      {"-overwrite over a directory",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::Overwrite,
       {{"doc.pdf", "", 10, Entry::Directory}},
       std::nullopt,
       Kind::RefuseDirectory,
       "its output OUT/doc.pdf is a directory"},
      {"-update, input changed, its time kept",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::Update,
       {{"doc.pdf"}},
       Recorded{kRecipe, kHandedOn},
       Kind::InputChanged,
       "its input has changed since it was converted",
       true},
      {"without -update, input changed",
       EngineKind::Ghostscript,
       "pdf",
       3,
       Skipping::On,
       {{"doc.pdf"}},
       Recorded{kRecipe, kHandedOn},
       Kind::Skip,
       "",
       true},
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

// A symbolic link at link to target; false where the host cannot make one.
bool makeLink(const std::string& target, const std::string& link) {
  // With an error code the call reports a refusal instead of throwing, so a host that forbids
  // links passes over the case rather than failing the test.
  std::error_code failed;
  // The target need not exist, which is what lets the same helper make dangling links.
  fs::create_symlink(target, link, failed);
  return !failed;
}

// A FIFO at path; false where the host has none.
bool makeFifo(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  // Making a FIFO does not open it, so this cannot block. The mode lets the owner alone read and
  // write it.
  return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// Sets path's time to seconds after reference's.
void setTimeAfter(const std::string& path, const std::string& reference, int seconds) {
  // Both files must exist already, as these overloads throw on failure. The time is taken from the
  // reference file rather than the clock, so a slow run cannot shift the distance between the two.
  fs::last_write_time(path, fs::last_write_time(reference) + std::chrono::seconds(seconds));
}

// Each row builds its own input and outputs on disk, describes the run that would convert them,
// and compares the verdict's kind and wording with the row.
TEST(OutputVerdict, DecidesFromTheFilesInPlace) {
  for (const VerdictCase& c : cases()) {
    SCOPED_TRACE(c.what);
    // A new directory for each row: they all use the base name doc, so files left by one row would
    // decide the next.
    TempDir dir;
    // Both directories end in a separator because file names are appended to them as they stand.
    const std::string inputDirectory = dir.path() + kDirSeparator + "in" + kDirSeparator;
    const std::string outputDirectory = dir.path() + kDirSeparator + "out" + kDirSeparator;
    makeDirectories(inputDirectory);
    makeDirectories(outputDirectory);
    // The text declares no page count; the count comes from the row through file.pageCount.
    writeFile(inputDirectory + "doc.ps", "%!PS\n");
    // The input's time set to itself: where the library keeps less of a
    // time than the file system (Windows, under Wine too), an output set
    // to the same time then is exactly as new.
    fs::last_write_time(inputDirectory + "doc.ps", fs::last_write_time(inputDirectory + "doc.ps"));
    // Turns false at the first link or FIFO the host refuses. The && then also keeps later ones of
    // the row from being tried.
    bool madeAll = true;
    for (const Output& output : c.outputs) {
      const std::string path = outputDirectory + output.name;
      // Only a plain file leaves the switch to be written below; the other entries continue with
      // the next output. Falling through would do harm: writing to a dangling link would create
      // its target, and opening a FIFO for writing would wait for a reader.
      switch (output.entry) {
        case Entry::File:
          break;
        case Entry::Directory:
          makeDirectories(path);
          continue;
        case Entry::DanglingLink:
          // Nothing in the test creates "gone", so the link leads nowhere.
          madeAll = madeAll && makeLink(dir.path() + kDirSeparator + "gone", path);
          continue;
        case Entry::LinkToFile:
          writeFile(path + ".target", output.content);
          // Content and time go to the target, which the link then stands for. The target's own
          // name, such as doc.pdf.target, is none of the output names the case expects.
          setTimeAfter(path + ".target", inputDirectory + "doc.ps", output.secondsAfterInput);
          madeAll = madeAll && makeLink(path + ".target", path);
          continue;
        case Entry::Fifo:
          madeAll = madeAll && makeFifo(path);
          continue;
      }
      writeFile(path, output.content);
      setTimeAfter(path, inputDirectory + "doc.ps", output.secondsAfterInput);
    }
    // Links and FIFOs that this host cannot make leave nothing to test.
    if (!madeAll) continue;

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
    // The plan and file.pageCount must be complete by now, as the names depend on them. With 3
    // pages, Ghostscript to png gives doc1.png to doc3.png, while pdf gives the single doc.pdf.
    const OutputSet outputs(plan, file, countInputPages(plan, PageSelection(), &file));

    RecordedConversion recorded;
    // Set even when the row has no record, because inputs takes the input's name from here in
    // either case.
    recorded.input = "doc.ps";
    if (c.recorded) {
      recorded.recipe = c.recorded->recipe;
      recorded.handedOn = c.recorded->handedOn;
    }
    OrderedOutput printed;
    // This test writes no record into the output directory. An earlier conversion reaches the
    // verdict through the pointer in inputs instead.
    OutputRecord record(inputDirectory, outputDirectory, printed, OutputRecord::Use::ReadOnly);
    // Filled by position, so the order has to follow the declaration of VerdictInputs. The two
    // flags stand side by side and would swap without a compiler error.
    const VerdictInputs inputs{plan.settings,  kRecipe,        inputDirectory,
                               recorded.input, record,         c.recorded ? &recorded : nullptr,
                               false,          c.inputChanged, nullptr};

    const OutputVerdict verdict = outputVerdict(outputs, inputs);
    std::string reason = c.reason;
    if (reason.rfind("its output OUT/", 0) == 0) {
      reason.replace(11, 4, outputDirectory);
    }
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.reason, reason);
  }
}

// The input's own recorded output is still there, under names this run
// no longer gives it: the verdict says what changed rather than that it
// has no output. Where a name it wrote is what is missing, or all it
// wrote is gone, that stands.
TEST(OutputVerdict, SaysWhyTheRecordedOutputNoLongerServes) {
  // The pages of 36, as that count names them; the pages of 2.
  const std::vector<std::string> of36 = {"doc01.png", "doc36.png"};
  // Two pages need one digit and 36 need two, so a set made for 2 pages looks for doc1.png and
  // does not find doc01.png, although that file is there.
  const std::vector<std::string> of2 = {"doc1.png", "doc2.png"};
  struct Case {
    const char* what;
    int pages;  // the input's declared pages now
    // Goes into the record and is compared with pages. Where both are 2, the count cannot be the
    // reason, and the verdict has to find another.
    int recordedPages;
    std::string recordedRecipe;
    // These go into the record, while there lists the names put on disk. A name in the first list
    // alone is an output that has been lost since.
    std::vector<std::string> recordedNames;
    std::vector<std::string> there;  // of them
    Skipping skipping;
    Kind kind;
    std::string reason;
  };
  // The rows also fix which reason wins. With other options the count has changed from 36 to 2 as
  // well, yet the options are named. In the last row doc2.png is both recorded and expected now,
  // so its absence is reported rather than the other recipe.
  const std::vector<Case> cases = {
      {"36 pages became 2", 2, 36, kRecipe, of36, of36, Skipping::On, Kind::PageCountChanged,
       "its page count changed: 36 -> 2"},
      {"36 pages became 2, -update", 2, 36, kRecipe, of36, of36, Skipping::Update,
       Kind::PageCountChanged, "its page count changed: 36 -> 2"},
      {"other options", 2, 36, "other-recipe", of36, of36, Skipping::On, Kind::OptionsChanged,
       "its options have changed: (none) -> -r300"},
      {"the input changed", 2, 2, kRecipe, of36, of36, Skipping::On, Kind::InputChanged,
       "its input has changed since it was converted"},
      {"the recorded files are gone",
       2,
       36,
       kRecipe,
       of36,
       {},
       Skipping::On,
       Kind::NoOutput,
       "it has no output"},
      {"a page it wrote is gone",
       2,
       2,
       "other-recipe",
       of2,
       {"doc1.png"},
       Skipping::Update,
       Kind::MissingPage,
       "page 2 of its output is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Input and outputs share one directory here, unlike in the test above.
    const std::string directory = dir.path() + kDirSeparator;
    writeFile(directory + "doc.ps", "%!PS\n");
    RecordedConversion recorded;
    recorded.input = "doc.ps";
    recorded.recipe = c.recordedRecipe;
    recorded.pageCount = c.recordedPages;
    for (const std::string& name : c.recordedNames) recorded.files.push_back({name, 1, {}});
    for (const std::string& name : c.there) writeFile(directory + name, "x");

    RunPlan plan;
    plan.engine.kind = EngineKind::Ghostscript;
    plan.settings.inputType = "ps";
    plan.settings.outputType = "png";
    plan.settings.passThroughOptions = kHandedOn;
    // skipExisting is left at its default; the rows differ just in whether -update is on.
    plan.settings.updateOutdated = c.skipping == Skipping::Update;
    FileConversion file;
    file.inputDirectory = directory;
    file.inputBaseName = "doc";
    file.outputDirectory = directory;
    file.outputBaseName = "doc";
    file.pageCount = c.pages;
    const OutputSet outputs(plan, file, countInputPages(plan, PageSelection(), &file));
    OrderedOutput printed;
    OutputRecord record(directory, directory, printed, OutputRecord::Use::ReadOnly);
    // The input has changed since: the record alone never skips it.
    const VerdictInputs inputs{plan.settings, kRecipe, directory, recorded.input, record,
                               &recorded,     false,   true,      nullptr};

    const OutputVerdict verdict = outputVerdict(outputs, inputs);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.reason, c.reason);
  }
}

// The record of the output directory names another input as the writer
// of a name of this one's: refused while skipping, replaced with
// -overwrite, both naming the other input.
TEST(OutputVerdict, AnotherInputsRecordedOutput) {
  // The files and the record are the same in both rounds and skipExisting alone differs, so the
  // kind changes while the names and the wording stay.
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "-overwrite" : "skipping");
    TempDir dir;
    const std::string directory = dir.path() + kDirSeparator;
    writeFile(directory + "doc.ps", "%!PS\n");
    writeFile(directory + "doc.pdf", "x");
    RecordedConversion other;
    // No doc.eps is created: the record's word is enough to make doc.pdf another input's output.
    other.input = "doc.eps";
    other.recipe = kRecipe;
    other.files = {{"doc.pdf", 1, {0}}};
    std::string why;
    // The record has to be on disk before OutputRecord is made for the directory. Without it
    // nothing ties doc.pdf to another input, so a failure ends the test here.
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
    // The page count is not set, as a pdf is one file and its name does not depend on it.
    const OutputSet outputs(plan, file, countInputPages(plan, PageSelection(), &file));
    OrderedOutput printed;
    OutputRecord record(directory, directory, printed, OutputRecord::Use::ReadOnly);
    const std::string inputName = "doc.ps";
    // The null pointer says this input has no recorded conversion of its own, so the other input
    // can be found through the directory's record alone.
    const VerdictInputs inputs{plan.settings, kRecipe, directory, inputName, record,
                               nullptr,       false,   false,     nullptr};

    const OutputVerdict verdict = outputVerdict(outputs, inputs);
    EXPECT_EQ(verdict.kind, overwrite ? Kind::ReplaceOthersOutput : Kind::RefuseOthersOutput);
    // The output is given as a bare name but the other input with its directory; the reason shows
    // both with the directory.
    EXPECT_EQ(verdict.othersOutput, "doc.pdf");
    EXPECT_EQ(verdict.otherInput, directory + "doc.eps");
    EXPECT_EQ(verdict.reason,
              "its output " + directory + "doc.pdf is the output of " + directory + "doc.eps");
  }
}

// Another input's recorded page among a page-numbered output's names:
// found among the names the record holds, at any declared count (one that
// would take a name for each of two thousand million pages too), and only
// within the declared pages.
TEST(OutputVerdict, AnotherInputsRecordedPageAtAnyDeclaredCount) {
  // With 3 pages declared, a recorded doc2.png is one of this input's names and is refused. A
  // recorded doc4.png is not, and since doc1.png to doc3.png do not exist, the verdict is that
  // there is no output.
  struct Case {
    const char* what;
    int pages;
    int recordedPage;
    Kind kind;
  } cases[] = {
      {"a page within the count", 3, 2, Kind::RefuseOthersOutput},
      {"a page past the count", 3, 4, Kind::NoOutput},
      {"the largest count", INT_MAX, 2, Kind::RefuseOthersOutput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string directory = dir.path() + kDirSeparator;
    writeFile(directory + "doc.ps", "%!PS\n");
    RunPlan plan;
    plan.engine.kind = EngineKind::Ghostscript;
    plan.settings.inputType = "ps";
    plan.settings.outputType = "png";
    FileConversion file;
    file.inputDirectory = directory;
    file.inputBaseName = "doc";
    file.outputDirectory = directory;
    file.outputBaseName = "doc";
    file.pageCount = c.pages;
    const OutputSet outputs(plan, file, countInputPages(plan, PageSelection(), &file));
    // The set itself spells the name, so the padding fits the declared count whatever its size.
    const std::string page = outputs.numberedName(c.recordedPage);
    writeFile(directory + page, "x");
    RecordedConversion other;
    other.input = "doc.eps";
    other.recipe = kRecipe;
    // The record is given this one page, so with the largest count a search through the recorded
    // names ends at once, where one through the declared pages would not.
    other.files = {{page, 1, {0}}};
    std::string why;
    ASSERT_TRUE(appendToRecord(directory + kRecordName, other, &why)) << why;
    OrderedOutput printed;
    OutputRecord record(directory, directory, printed, OutputRecord::Use::ReadOnly);
    const std::string inputName = "doc.ps";
    const VerdictInputs inputs{plan.settings, kRecipe, directory, inputName, record,
                               nullptr,       false,   false,     nullptr};

    const OutputVerdict verdict = outputVerdict(outputs, inputs);
    EXPECT_EQ(verdict.kind, c.kind);
    // The other row ends in NoOutput, where there is no foreign output to name.
    if (c.kind == Kind::RefuseOthersOutput) {
      EXPECT_EQ(verdict.othersOutput, page);
    }
  }
}

}  // namespace
