// SPDX-License-Identifier: Apache-2.0
// Engine location on the real host: the search path, the refusal of a hit
// in the Windows directory, and the file test of registry finds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/existing-file.h"
#include "engines/converter-names.h"
#include "engines/engine-location.h"
#include "host/platform.h"
#include "host/registry.h"
#include "support/test-support.h"

namespace {

#ifdef _WIN32
constexpr bool kHostHasRegistry = true;
// Windows' search-path lookup counts a directory as a hit; POSIX finds
// only what can be started.
constexpr bool kSearchFindsDirectories = true;
#else
constexpr bool kHostHasRegistry = false;
constexpr bool kSearchFindsDirectories = false;
#endif

const std::string IM = kImageMagickFileName;
const std::string GS = kGhostscriptFileName;
const std::string IV = kIrfanViewFileName;

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A temporary tree with PATH pointing at whatever a test names, and
// "windir" unset unless a test sets it.
class LocationOnPath : public testing::Test {
 protected:
  // A directory below the temporary root, created, without closing separator.
  std::string dir(const std::string& relative) {
    std::string path = temp_.path() + kDirSeparator + nativePath(relative);
    makeDirectories(path);
    return path;
  }
  // Installs a converter file of that name in the directory.
  void install(const std::string& directory, const std::string& name) {
    writeProgramFile(directory + kDirSeparator + name, "");
  }
  void setPath(const std::vector<std::string>& directories) {
    std::string list;
    for (const std::string& directory : directories) {
      if (!list.empty()) list += kPathListSeparator;
      list += directory;
    }
    // The old guard restores its PATH first, then the new one takes over.
    path_.reset();
    path_.reset(new ScopedEnv("PATH", list));
  }

  TempDir temp_;
  ScopedEnv windir_{"windir", nullptr};
  std::unique_ptr<ScopedEnv> path_;
};

}  // namespace

TEST(IsExistingFile, FilesOnly) {
  TempDir temp;
  const std::string file = temp.path() + kDirSeparator + "a.exe";
  const std::string directory = temp.path() + kDirSeparator + "b.exe";
  writeFile(file, "");
  makeDirectories(directory);
  EXPECT_TRUE(isExistingFile(file));
  EXPECT_FALSE(isExistingFile(directory));
  EXPECT_FALSE(isExistingFile(temp.path() + kDirSeparator + "missing.exe"));
  EXPECT_FALSE(isExistingFile(""));
}

TEST_F(LocationOnPath, EachConverterByItsBareFileName) {
  // clang-format off
  struct Case {
    std::string fileName;
    Location (*locate)(const ConversionSettings&, ConverterCommands*);
    std::string ConverterCommands::*field;
  } cases[] = {
      {IM, locateImageMagick, &ConverterCommands::imageMagickCommand},
      {GS, locateGhostscript, &ConverterCommands::ghostscriptCommand},
      {IV, locateIrfanView, &ConverterCommands::irfanViewCommand},
  };
  // clang-format on
  const std::string bin = dir("bin");
  const std::string other = dir("other");
  setPath({other, bin});
  for (const Case& c : cases) {
    ConversionSettings settings;
    ConverterCommands commands;
    commands.*c.field = "before";
    int code = static_cast<int>(c.locate(settings, &commands));
    if (!kHostHasRegistry) {
      // Without a registry the search path is the only route.
      EXPECT_EQ(code, 1) << c.fileName;
      EXPECT_EQ(commands.*c.field, "before") << c.fileName;
    }

    // Found in the second directory of PATH: only the bare name is stored.
    install(bin, c.fileName);
    commands.*c.field = "before";
    EXPECT_EQ(c.locate(settings, &commands), Location::Found) << c.fileName;
    EXPECT_EQ(commands.*c.field, c.fileName);
  }

  // A directory of the program's name: a search-path hit on Windows, and
  // on POSIX passed over as nothing that could be started.
  setPath({dir("dirs")});
  makeDirectories(dir("dirs") + kDirSeparator + GS);
  ConversionSettings settings;
  ConverterCommands commands;
  commands.ghostscriptCommand = "before";
  if (kSearchFindsDirectories) {
    EXPECT_EQ(locateGhostscript(settings, &commands), Location::Found);
    EXPECT_EQ(commands.ghostscriptCommand, GS);
  } else {
    EXPECT_EQ(locateGhostscript(settings, &commands), Location::NoRecord);
    EXPECT_EQ(commands.ghostscriptCommand, "before");
  }
}

TEST_F(LocationOnPath, ImageMagickUsesTheConverterFileNameGiven) {
  const std::string name = std::string("magick") + (kHostHasRegistry ? ".exe" : "");
  const std::string bin = dir("bin");
  install(bin, IM);
  install(bin, name);
  setPath({bin});
  ConversionSettings settings;
  ConverterCommands commands;
  settings.converterFileName = name;
  EXPECT_EQ(locateImageMagick(settings, &commands), Location::Found);
  EXPECT_EQ(commands.imageMagickCommand, name);

  // The default name present does not stand in for the one given.
  if (!kHostHasRegistry) {
    settings.converterFileName = "absent";
    settings.converterFileNameGiven = true;  // as -iconvert= gives it
    commands.imageMagickCommand = "before";
    EXPECT_EQ(locateImageMagick(settings, &commands), Location::NoRecord);
    EXPECT_EQ(commands.imageMagickCommand, "before");
  }
}

TEST_F(LocationOnPath, ImageMagickRefusesAHitInTheWindowsDirectory) {
  const std::string windows = dir("win");
  const std::string system = dir("win/system32");
  const std::string imageMagick = dir("im");
  const std::string elsewhere = dir("elsewhere");
  install(system, IM);
  install(imageMagick, IM);
  const std::string empty;
  const std::string upperWindows = upperCase(windows);
  // clang-format off
  struct Case {
    const char* why;
    const std::string* windir;  // nullptr: not set
    std::vector<std::string> path;
    bool accepted;
  } cases[] = {
      {"no windir: nothing to compare with", nullptr, {system}, true},
      {"an empty windir refuses nothing", &empty, {system}, true},
      {"the hit lies below windir", &windows, {system}, false},
      {"windir compares without ASCII case", &upperWindows, {system}, false},
      {"ImageMagick's directory first", &windows, {imageMagick, system}, true},
      {"only the first hit counts", &windows, {system, imageMagick}, false},
      {"windir names another directory", &elsewhere, {system}, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScopedEnv windir("windir", c.windir != nullptr ? c.windir->c_str() : nullptr);
    setPath(c.path);
    ConversionSettings settings;
    ConverterCommands commands;
    commands.imageMagickCommand = "before";
    int code = static_cast<int>(locateImageMagick(settings, &commands));
    if (c.accepted) {
      EXPECT_EQ(code, 0) << c.why;
      EXPECT_EQ(commands.imageMagickCommand, IM) << c.why;
    } else {
      // Refused: the registry decides, and never with the bare name.
      EXPECT_NE(commands.imageMagickCommand, IM) << c.why;
      if (!kHostHasRegistry) {
        EXPECT_EQ(code, 1) << c.why;
      }
    }
  }

  // The other converters know no such refusal.
  ScopedEnv windir("windir", windows);
  install(system, GS);
  install(system, IV);
  setPath({system});
  ConversionSettings settings;
  ConverterCommands commands;
  EXPECT_EQ(locateGhostscript(settings, &commands), Location::Found);
  EXPECT_EQ(locateIrfanView(settings, &commands), Location::Found);
}

#ifndef _WIN32
TEST(RegistryOnPosix, EveryKeyIsAbsent) {
  std::string buffer = "stale";
  EXPECT_EQ(readRegistryText(&buffer, RegistryHive::ClassesRoot, "IrfanView\\shell\\open\\command",
                             nullptr),
            RegistryRead::NoKey);
  EXPECT_EQ(buffer, "");
  std::string value = "before";
  EXPECT_EQ(readGreatestSubkeyValue(&value, RegistryHive::LocalMachine, "SOFTWARE\\GPL Ghostscript",
                                    "GS_DLL"),
            RegistryRead::NoKey);
  EXPECT_EQ(value, "before");
}
#endif
