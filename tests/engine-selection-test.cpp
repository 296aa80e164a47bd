// SPDX-License-Identifier: Apache-2.0
// Engine selection on the real host, converters found along PATH: the
// type rules, the fallback between ImageMagick and IrfanView, and the end
// of a run without a usable converter.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engines/converter-names.h"
#include "engines/engine-selection.h"
#include "host/platform.h"
#include "support/test-support.h"

namespace {

const std::string IM = kImageMagickFileName;
const std::string GS = kGhostscriptFileName;
const std::string IV = kIrfanViewFileName;

enum Installed { kNone = 0, kImageMagick = 1, kGhostscript = 2, kIrfanView = 4, kAll = 7 };

const char* const kInputLine = "Unsopported type of input image(s): %s! Use ImageMagick instead!\n";
const char* const kOutputLine =
    "Unsopported type of output image(s): %s! Use ImageMagick instead!\n";

std::string line(const char* format, const std::string& type) {
  char text[256];
  std::snprintf(text, sizeof text, format, type.c_str());
  return text;
}

// A PATH of one directory holding the converters a test installs; without
// a registry (or with none of them recorded) that is all there is.
class Selection : public testing::Test {
 protected:
  void install(int converters) {
    if (converters & kImageMagick) writeProgramFile(bin_ + kDirSeparator + IM, "");
    if (converters & kGhostscript) writeProgramFile(bin_ + kDirSeparator + GS, "");
    if (converters & kIrfanView) writeProgramFile(bin_ + kDirSeparator + IV, "");
  }

  static ConversionSettings settingsFor(EngineKind requested, const char* inputType,
                                        const char* outputType) {
    ConversionSettings settings;
    settings.engine = requested;
    settings.inputType = inputType;
    settings.outputType = outputType;
    return settings;
  }

  // Runs selection into *selected, giving what it printed.
  static std::string select(const ConversionSettings& settings, SelectedEngine* selected) {
    testing::internal::CaptureStdout();
    *selected = selectEngine(settings);
    return testing::internal::GetCapturedStdout();
  }

  TempDir temp_;
  std::string bin_ = temp_.path();
  ScopedEnv path_{"PATH", temp_.path()};
  ScopedEnv windir_{"windir", nullptr};
};

using SelectionDeathTest = Selection;

// Selection with its lines sent to standard error, where a death test
// looks for them.
void selectPrintingToStandardError(const ConversionSettings& settings) {
  std::fflush(stdout);
#ifdef _WIN32
  ::_dup2(2, 1);
#else
  ::dup2(2, 1);
#endif
  selectEngine(settings);
}

}  // namespace

TEST_F(Selection, TypeRules) {
  install(kAll);
  // clang-format off
  struct Case {
    EngineKind requested;
    const char* inputType;
    const char* outputType;
    EngineKind engine;
    std::string output;
  } cases[] = {
      // An ImageMagick request stands, whatever the types.
      {EngineKind::ImageMagick, "eps", "gz", EngineKind::ImageMagick, ""},
      {EngineKind::ImageMagick, "ps", "png", EngineKind::ImageMagick, ""},
      // IrfanView stays unless "eps" or "pdf" is on either side.
      {EngineKind::IrfanView, "ps", "jpg", EngineKind::IrfanView, ""},
      {EngineKind::IrfanView, "epi", "ps", EngineKind::IrfanView, ""},
      {EngineKind::IrfanView, "jpg", "gif", EngineKind::IrfanView, ""},
      // Ghostscript, asked for or in place of IrfanView: family input and a
      // device for the output.
      {EngineKind::Ghostscript, "ps", "png", EngineKind::Ghostscript, ""},
      {EngineKind::IrfanView, "pdf", "jpg", EngineKind::Ghostscript, ""},
      {EngineKind::IrfanView, "ps", "eps", EngineKind::Ghostscript, ""},
      {EngineKind::IrfanView, "eps", "pdf", EngineKind::Ghostscript, ""},
      // Input outside the family.
      {EngineKind::Ghostscript, "jpg", "png", EngineKind::ImageMagick, line(kInputLine, "jpg")},
      {EngineKind::IrfanView, "jpg", "pdf", EngineKind::ImageMagick, line(kInputLine, "jpg")},
      // Output without a device; "gz" only leads to the archiver when chosen
      // automatically.
      {EngineKind::Ghostscript, "eps", "gz", EngineKind::ImageMagick, line(kOutputLine, "gz")},
      {EngineKind::IrfanView, "pdf", "gif", EngineKind::ImageMagick, line(kOutputLine, "gif")},
      // Both: the input line first.
      {EngineKind::Ghostscript, "jpg", "gif", EngineKind::ImageMagick,
       line(kInputLine, "jpg") + line(kOutputLine, "gif")},
      // No request.
      {EngineKind::Auto, "eps", "gz", EngineKind::PacompGz, ""},
      {EngineKind::Auto, "eps", "gzeps", EngineKind::PacompGzEps, ""},
      {EngineKind::Auto, "ps", "png", EngineKind::Ghostscript, ""},
      {EngineKind::Auto, "pdf", "jpg", EngineKind::Ghostscript, ""},
      {EngineKind::Auto, "ps", "gz", EngineKind::ImageMagick, ""},
      {EngineKind::Auto, "epi", "gzeps", EngineKind::ImageMagick, ""},
      {EngineKind::Auto, "pdf", "gif", EngineKind::ImageMagick, ""},
      {EngineKind::Auto, "jpg", "pdf", EngineKind::ImageMagick, ""},
      {EngineKind::Auto, "png", "jpg", EngineKind::ImageMagick, ""},
      // Types compare without ASCII case; the lines show them as given.
      {EngineKind::Auto, "EPS", "Gz", EngineKind::PacompGz, ""},
      {EngineKind::Auto, "Ps", "PNG", EngineKind::Ghostscript, ""},
      {EngineKind::IrfanView, "PDF", "jpg", EngineKind::Ghostscript, ""},
      {EngineKind::IrfanView, "jpg", "Eps", EngineKind::ImageMagick, line(kInputLine, "jpg")},
      {EngineKind::Ghostscript, "JPG", "GIF", EngineKind::ImageMagick,
       line(kInputLine, "JPG") + line(kOutputLine, "GIF")},
  };
  // clang-format on
  for (const Case& c : cases) {
    ConversionSettings settings = settingsFor(c.requested, c.inputType, c.outputType);
    SelectedEngine selected;
    EXPECT_EQ(select(settings, &selected), c.output)
        << static_cast<int>(c.requested) << " " << c.inputType << " " << c.outputType;
    EXPECT_EQ(selected.kind, c.engine)
        << static_cast<int>(c.requested) << " " << c.inputType << " " << c.outputType;
  }
}

TEST_F(Selection, LocationAndFallback) {
  // clang-format off
  struct Case {
    const char* why;
    int installed;
    EngineKind requested;
    EngineKind engine;
    std::string output;
  } cases[] = {
      {"ImageMagick found", kImageMagick, EngineKind::ImageMagick, EngineKind::ImageMagick, ""},
      {"ImageMagick missing, IrfanView present", kIrfanView | kGhostscript,
       EngineKind::ImageMagick, EngineKind::IrfanView,
       "Error: Cannot find ImageMagick! Use IrfanView instead.\n"},
      {"IrfanView found", kAll, EngineKind::IrfanView, EngineKind::IrfanView, ""},
      {"IrfanView missing, ImageMagick present", kImageMagick, EngineKind::IrfanView,
       EngineKind::ImageMagick, "Error: Cannot find IrfanView! Use ImageMagick instead.\n"},
      {"Ghostscript found", kGhostscript, EngineKind::Ghostscript, EngineKind::Ghostscript, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir bin;
    bin_ = bin.path();
    ScopedEnv path("PATH", bin_);
    install(c.installed);
    ConversionSettings settings = settingsFor(c.requested, "ps", "png");
    SelectedEngine selected;
    EXPECT_EQ(select(settings, &selected), c.output) << c.why;
    EXPECT_EQ(selected.kind, c.engine) << c.why;
    // The engine that stays runs with its own located command.
    EXPECT_EQ(selected.command, c.engine == EngineKind::ImageMagick   ? IM
                                : c.engine == EngineKind::Ghostscript ? GS
                                                                      : IV)
        << c.why;
  }
}

TEST_F(Selection, TheArchiverEnginesNeedNoConverter) {
  for (const char* outputType : {"gz", "gzeps"}) {
    ConversionSettings settings = settingsFor(EngineKind::Auto, "eps", outputType);
    SelectedEngine selected;
    EXPECT_EQ(select(settings, &selected), "");
    EXPECT_EQ(selected.kind,
              outputType[2] == '\0' ? EngineKind::PacompGz : EngineKind::PacompGzEps);
    // No converter was located.
    EXPECT_EQ(selected.command, "");
  }
}

TEST_F(SelectionDeathTest, NoUsableConverterEndsTheRun) {
  // clang-format off
  struct Case {
    int installed;
    EngineKind requested;
    const char* inputType;
    const char* outputType;
    const char* line;
  } cases[] = {
      // Ghostscript has no fallback, whatever else is installed.
      {kImageMagick | kIrfanView, EngineKind::Auto, "ps", "png", "^Error: Cannot find Ghostscript!"},
      {kGhostscript, EngineKind::ImageMagick, "ps", "png",
       "^Error: Cannot find either ImageMagick or IrfanView!"},
      {kGhostscript, EngineKind::Auto, "jpg", "png",
       "^Error: Cannot find either ImageMagick or IrfanView!"},
      {kGhostscript, EngineKind::IrfanView, "jpg", "png",
       "^Error: Cannot find either IrfanView or ImageMagick!"},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir bin;
    bin_ = bin.path();
    ScopedEnv path("PATH", bin_);
    install(c.installed);
    ConversionSettings settings = settingsFor(c.requested, c.inputType, c.outputType);
    EXPECT_EXIT(selectPrintingToStandardError(settings), testing::ExitedWithCode(1), c.line);
  }
}
