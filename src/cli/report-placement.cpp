// SPDX-License-Identifier: Apache-2.0
#include "cli/report-placement.h"

#include <vector>

#include "batch/matching-files.h"
#include "core/ascii-case.h"
#include "core/path-naming.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"

namespace {

// Most levels looked at above a directory.
constexpr int kMostLevels = 256;

// The identities of directory and the directories above it, nearest
// first, as far as they can be examined.
std::vector<FileIdentity> identitiesUpward(const std::string& directory) {
  std::vector<FileIdentity> identities;
  std::string level = directory;
  for (int i = 0; i < kMostLevels; ++i) {
    FileIdentity identity;
    if (!hostDirectoryIdentity(level, &identity)) break;
    // The top of the tree is its own parent.
    if (!identities.empty() && identities.back() == identity) break;
    identities.push_back(identity);
    level += std::string("..") + kDirSeparator;
  }
  return identities;
}

// True when the directory text reportDirectory is root or, with
// anyDepth, lies below it.
bool liesIn(const std::string& reportDirectory, const std::string& root, bool anyDepth) {
  if (sameDirectoryText(reportDirectory, root)) return true;
  FileIdentity rootIdentity;
  if (!hostDirectoryIdentity(root, &rootIdentity)) {
    // Not made yet: only its own text names it.
    return anyDepth && reportDirectory.size() > root.size() &&
           sameDirectoryText(reportDirectory.substr(0, root.size()), root);
  }
  const std::vector<FileIdentity> upward = identitiesUpward(reportDirectory);
  for (std::vector<FileIdentity>::size_type i = 0; i < upward.size(); ++i) {
    if (upward[i] == rootIdentity) return true;
    if (!anyDepth) break;
  }
  return false;
}

bool endsWith(const std::string& name, const std::string& ending) {
  return name.size() > ending.size() &&
         nameKey(name.substr(name.size() - ending.size())) == nameKey(ending);
}

// Most links followed from the report's path.
constexpr int kMostLinks = 40;

// Where a report written at path would be made when path is a symbolic
// link that leads nowhere yet: the end of its chain of links.
std::string landingPath(const std::string& path) {
  std::string at = path;
  for (int i = 0; i < kMostLinks; ++i) {
    std::string target;
    bool own = false;
    if (!hostReadSymbolicLink(at, &target, &own)) break;
    at = target;
  }
  return at;
}

// What reportPath itself is to the run.
ReportPlacement placeAt(const std::string& reportPath, const RunSides& sides) {
  std::string reportDirectory;
  std::string baseName;
  std::string type;
  splitFileSpec(reportPath, &reportDirectory, &baseName, &type);
  const std::string name = reportPath.substr(reportDirectory.size());

  if (sides.batch) {
    if (batchWouldListAsInput(sides.inputDirectory, sides.inputPattern, sides.subdirectories,
                              sides.outputDirectory, reportDirectory, name)) {
      return ReportPlacement::AnInput;
    }
  } else {
    // The named input, by whatever path or link.
    FileIdentity report;
    FileIdentity input;
    if ((liesIn(reportDirectory, sides.inputDirectory, false) &&
         nameKey(name) == nameKey(sides.inputPattern)) ||
        (hostFileIdentity(reportPath, &report) &&
         hostFileIdentity(sides.inputDirectory + sides.inputPattern, &input) && report == input)) {
      return ReportPlacement::AnInput;
    }
  }
  if (liesIn(reportDirectory, sides.outputDirectory, sides.batch && sides.subdirectories)) {
    const bool archive =
        equalsIgnoringCase(sides.outputType, "gz") || equalsIgnoringCase(sides.outputType, "gzeps");
    if (endsWith(name, "." + sides.outputType) ||
        (archive && (endsWith(name, ".gz") || endsWith(name, ".gz.eps")))) {
      return ReportPlacement::AnOutput;
    }
  }
  return ReportPlacement::Apart;
}

}  // namespace

ReportPlacement placeReport(const std::string& reportPath, const RunSides& sides) {
  // An existing file is compared by its identity; a link that leads
  // nowhere would make its target, which is looked at by its name.
  const std::string landing = landingPath(reportPath);
  if (landing != reportPath) {
    const ReportPlacement placement = placeAt(landing, sides);
    if (placement != ReportPlacement::Apart) return placement;
  }
  return placeAt(reportPath, sides);
}
