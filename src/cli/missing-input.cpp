// SPDX-License-Identifier: Apache-2.0
#include "cli/missing-input.h"

#include <string>

#include "host/files.h"
#include "jobs/output-set.h"

bool refuseMissingInput(const ConversionSettings& settings, const FileConversion& file,
                        OrderedOutput& output, RunReport* report) {
  const std::string name = file.inputBaseName + "." + settings.inputType;
  if (name.find_first_of("*?[") != std::string::npos) return false;
  // Without regard to case where the host so compares names. A name the
  // system cannot look up (too long, say) is left to the converter too.
  const std::string path = file.inputDirectory + name;
  if (!hostIsMissing(path)) return false;
  output.print("Error: Cannot find the input file %s!\n", path.c_str());
  report->refused(path, file.outputDirectory + OutputSet::plainName(file, settings.outputType),
                  "refused: the input file cannot be found");
  return true;
}
