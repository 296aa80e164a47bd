// SPDX-License-Identifier: Apache-2.0
#include "support/real-converters.h"

#include "jobs/output-record.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

fs::path examplesDir() {
  // Three steps up from tests/support/real-converters.cpp reach the source root, so moving this
  // file to another depth changes the number of steps. The path is the one the compiler was given.
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
}

std::string whyNoSystemConverters(const std::vector<std::string>& programs) {
#ifdef _WIN32
  (void)programs;
  return "the real-converter tests drive Debian's ghostscript and imagemagick";
#else
  // The first missing program decides the text; an empty list finds nothing missing and gives the
  // empty string.
  for (const std::string& name : programs) {
    const std::string program = std::string(kSystemBin) + "/" + name;
    if (!fs::exists(program)) {
      return program + " is not installed: apt-get install ghostscript imagemagick " +
             "(scripts/test.sh does) to run the real-converter tests";
    }
  }
  return std::string();
#endif
}

void useSystemConverters(Sandbox& sandbox) {
  // setEnv replaces the sandbox's PATH, so its own bin directory is named again here, in second
  // place: a fake converter is found only under a name that /usr/bin lacks.
  sandbox.setEnv("PATH", std::string(kSystemBin) + ":" + sandbox.bin());
}

void copyInto(const Sandbox& sandbox, const fs::path& from, const std::string& relative,
              const std::string& target) {
  fs::path to = sandbox.at(target);
  makeDirectories(to.parent_path().string());
  std::error_code error;
  fs::copy_file(from / relative, to, fs::copy_options::overwrite_existing, error);
  if (error) ADD_FAILURE() << "cannot copy " << (from / relative) << ": " << error.message();
}

void copyExample(const Sandbox& sandbox, const std::string& relative, const std::string& target) {
  copyInto(sandbox, examplesDir(), relative, target);
}

std::set<std::string> entries(const std::string& directory) {
  std::set<std::string> names;
  std::error_code error;
  // With the error code given, a directory that cannot be opened yields no entries instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    // The record of the outputs is looked at by tests of its own.
    if (entry.path().filename() == kRecordName) continue;
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool hasLine(const std::string& output, const std::string& line) {
  // The newline put in front lets the first line match like the others. A last line without its
  // newline is not found: "a\nb" holds the line a but not b.
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

std::string postScript(int pages, int width, int height) {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n" +
                     "<< /PageSize [" + std::to_string(width) + " " + std::to_string(height) +
                     "] >> setpagedevice\n";
  // Each page draws a small grey square, so none comes out blank. With pages 0 the loop adds
  // nothing and the header still declares 0.
  for (int page = 1; page <= pages; ++page) {
    text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
            "\n0.2 setgray 10 10 20 20 rectfill showpage\n";
  }
  return text + "%%EOF\n";
}
