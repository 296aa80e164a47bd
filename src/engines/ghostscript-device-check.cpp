// SPDX-License-Identifier: Apache-2.0
#include "engines/ghostscript-device-check.h"

#include <sstream>

#include "core/ghostscript-device.h"
#include "core/run-to-end.h"
#include "host/command-words.h"
#include "host/environment.h"
#include "host/platform.h"
#include "host/processes.h"

namespace {

// Decides whether the table's device must give way to its successor by reading the help text of
// the located Ghostscript. successorDevice first rules out the cases that need no answer, so a
// process starts only when a successor exists and the options name no device. The command text is
// then reduced to a program, run with its output captured, and the text searched for the device.
constexpr const char* kDevicesHeading = "Available devices:";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ghostscriptProgram(const std::string& command) {
  std::string program = command;
  // The size test keeps a lone quote from counting as both ends. For "gs" in quotes, four
  // characters, substr(1, 2) leaves gs.
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"') {
    program = program.substr(1, program.size() - 2);
  }
  if (program.find(kDirSeparator) != std::string::npos) return program;
  return hostSearchPath(program);
}

bool ghostscriptListsDevice(const std::string& helpText, const std::string& device, bool* listed) {
  std::istringstream lines(helpText);
  std::string line;
  const std::string heading = kDevicesHeading;
  bool inSection = false;
  *listed = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows line ends
    if (!inSection) {
      inSection = line.compare(0, heading.size(), heading) == 0;
      continue;
    }
    // The section ends at the next heading, which is not indented.
    if (line.empty() || !isBlank(line[0])) break;
    std::istringstream names(line);
    std::string name;
    while (names >> name) {
      // Whole names are compared, with case: pswrite is also the tail of epswrite, so a substring
      // search would report it wrongly.
      if (name == device) *listed = true;
    }
  }
  return inSection;
}

std::string successorDevice(const ConversionSettings& settings,
                            const std::string& ghostscriptCommand) {
  if (handsOnGhostscriptDevice(splitCommandWords(settings.passThroughOptions))) {
    return std::string();
  }
  const char* device = ghostscriptDeviceFor(settings.outputType);
  if (device == nullptr) return std::string();
  const char* successor = ghostscriptSuccessorDevice(device);
  if (successor == nullptr) return std::string();

  std::string program = ghostscriptProgram(ghostscriptCommand);
  if (program.empty()) return std::string();
  std::string helpText;
  std::string error;
  // A Ghostscript that cannot say what it has keeps the table's device;
  // its conversion reports whatever is wrong.
  if (!captureProgramOutput(program, {"-h"}, &helpText, &error)) return std::string();
  bool listed = false;
  // Both parts are needed: listed also stays false when the heading is missing, which says nothing
  // about the device.
  if (ghostscriptListsDevice(helpText, device, &listed) && !listed) return successor;
  return std::string();
}
