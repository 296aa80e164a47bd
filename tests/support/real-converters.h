// SPDX-License-Identifier: Apache-2.0
// What the tests that drive the real Ghostscript and ImageMagick share:
// the converters taken from /usr/bin, which comes first on the PATH of
// every run (another program named convert elsewhere on the machine never
// stands in for ImageMagick), the bundled examples as inputs, and the
// outputs read back.
#ifndef BROVANTA_TESTS_SUPPORT_REAL_CONVERTERS_H_
#define BROVANTA_TESTS_SUPPORT_REAL_CONVERTERS_H_

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test-support.h"

inline constexpr const char* kSystemBin = "/usr/bin";

// The bundled examples (examples/ of the source tree).
std::filesystem::path examplesDir();

// Why the real converters cannot be run here: on Windows, or when one of
// the programs named is missing from /usr/bin. Empty when they can.
std::string whyNoSystemConverters(const std::vector<std::string>& programs);

// Puts the system's converters first on the PATH of the sandbox's runs.
void useSystemConverters(Sandbox& sandbox);

// Copies from/relative to target, relative to the sandbox's work
// directory, making its directory; a failure is added to the test.
void copyInto(const Sandbox& sandbox, const std::filesystem::path& from,
              const std::string& relative, const std::string& target);
void copyExample(const Sandbox& sandbox, const std::string& relative, const std::string& target);

// The names of the entries of a directory, sorted; empty when it is none.
std::set<std::string> entries(const std::string& directory);

// True when output holds line as a whole line.
bool hasLine(const std::string& output, const std::string& line);

// A PostScript file of the given pages, each width x height points, that
// declares its page count.
std::string postScript(int pages, int width, int height);

#endif  // BROVANTA_TESTS_SUPPORT_REAL_CONVERTERS_H_
