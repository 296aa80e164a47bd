// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "core/ordered-output.h"
#include "core/path-naming.h"
#include "host/platform.h"
#include "support/test-support.h"

TEST(SplitFileSpec, CutsAtTheLastSeparatorAndTheLastDot) {
  // Specifications are written with "/" and turned into the host's
  // separator; "\\" stays "\\" (ordinary on POSIX, the separator on Windows,
  // where "/" is ordinary instead).
  // clang-format off
  struct Case {
    const char* spec;
    const char* directory;
    const char* baseName;
    const char* typeFromEmpty;  // type when it was empty on entry
  } cases[] = {
      {"c:/in/x.eps", "c:/in/", "x", "eps"},
      {"*.eps", "", "*", "eps"},
      {"a.b.pdf", "", "a.b", "pdf"},
      // A dot in a directory name is not an extension.
      {"dir.x/file", "dir.x/", "file", ""},
      {"c:/out/", "c:/out/", "", ""},
      // A drive letter without a separator belongs to the name.
      {"c:pic.png", "", "c:pic", "png"},
      {"name.", "", "name", ""},
      {".png", "", "", "png"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string directory = "stale";
    std::string baseName = "stale";
    std::string type;
    splitFileSpec(nativePath(c.spec), &directory, &baseName, &type);
    EXPECT_EQ(directory, nativePath(c.directory)) << c.spec;
    EXPECT_EQ(baseName, c.baseName) << c.spec;
    EXPECT_EQ(type, c.typeFromEmpty) << c.spec;

    // A type already given (by -itype= or -otype=) wins over the extension.
    std::string givenType = "ps";
    splitFileSpec(nativePath(c.spec), &directory, &baseName, &givenType);
    EXPECT_EQ(givenType, "ps") << c.spec;
    EXPECT_EQ(baseName, c.baseName) << c.spec;
  }
}

TEST(SplitFileSpec, SlashSeparatesEverywhereAndBackslashOnWindowsOnly) {
  // Windows lists in/ as in\, so the split must agree with it; on POSIX a
  // backslash is an ordinary character of a name.
  const struct {
    const char* spec;
    const char* directory;
    const char* baseName;
  } cases[] = {
      {"sub/pic.png", "sub/", "pic"},
#ifdef _WIN32
      {"sub\\pic.png", "sub\\", "pic"},
      {"a\\b/pic.png", "a\\b/", "pic"},
      {"a/b\\pic.png", "a/b\\", "pic"},
#else
      {"sub\\pic.png", "", "sub\\pic"},
#endif
  };
  for (const auto& c : cases) {
    std::string directory;
    std::string baseName;
    std::string type;
    splitFileSpec(c.spec, &directory, &baseName, &type);
    EXPECT_EQ(directory, c.directory) << c.spec;
    EXPECT_EQ(baseName, c.baseName) << c.spec;
    EXPECT_EQ(type, "png") << c.spec;
  }
}

TEST(StripExtension, KeepsEverythingBeforeTheLastDot) {
  EXPECT_EQ(stripExtension("a.b.ps"), "a.b");
  EXPECT_EQ(stripExtension("readme"), "readme");
  EXPECT_EQ(stripExtension(".cfg"), "");
  EXPECT_EQ(stripExtension("name."), "name");
}

TEST(MakeOutputDirectory, ReportsEachOutcomeWithoutNewLine) {
  TempDir temp;
  const std::string root = temp.path() + kDirSeparator;
  writeFile(root + "file", "x");
  // clang-format off
  struct Case {
    std::string path;
    std::string printed;
    bool existsAfter;
  } cases[] = {
      // Created, with or without a closing separator.
      {root + "new" + kDirSeparator, "", true},
      {root + "plain", "", true},
      // An existing directory, and an existing file of that name, pass silently.
      {root + "new" + kDirSeparator, "", true},
      {root + "file", "", true},
      // One level only: a missing parent is reported and not created.
      {root + "a" + kDirSeparator + "b" + kDirSeparator,
       "The parent path of output directory " + root + "a" + kDirSeparator + "b" + kDirSeparator +
           " does not exists!",
       false},
  };
  // clang-format on
  OrderedOutput output;
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    makeOutputDirectory(output, c.path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.path;
    EXPECT_EQ(pathExists(c.path), c.existsAfter) << c.path;
  }
  EXPECT_FALSE(pathExists(root + "a"));

  testing::internal::CaptureStdout();
  // An empty path is the current directory: nothing is done.
  makeOutputDirectory(output, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
