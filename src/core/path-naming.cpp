#include "core/path-naming.h"

#include <cstdio>

#include "core/ascii-case.h"
#include "core/ordered-output.h"
#include "host/host.h"

void splitFileSpec(const std::string& spec, std::string* directory, std::string* baseName,
                   std::string* type) {
  std::string::size_type separator = spec.find_last_of(kDirSeparators);
  std::string name;
  if (separator == std::string::npos) {
    directory->clear();
    name = spec;
  } else {
    *directory = spec.substr(0, separator + 1);
    name = spec.substr(separator + 1);
  }
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos) {
    *baseName = name;
    return;
  }
  *baseName = name.substr(0, dot);
  if (type->empty()) *type = name.substr(dot + 1);
}

bool sameDirectoryText(const std::string& a, const std::string& b) {
  return kFoldCase ? equalsIgnoringCase(a, b) : a == b;
}

std::string stripExtension(const std::string& fileName) {
  std::string::size_type dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

namespace {

// Creates one level; false, with the failure reported, when it cannot.
bool makeOneLevel(const std::string& path) {
  switch (hostMakeDirectory(path)) {
    case MakeDirectoryResult::Created:
    case MakeDirectoryResult::AlreadyExists:
      return true;
    case MakeDirectoryResult::PathNotFound:
      // Worded and left without a line end as users know it: the next
      // line printed continues this one.
      printOutput("The parent path of output directory %s does not exists!", path.c_str());
      return false;
    case MakeDirectoryResult::OtherFailure:
      // Without a line end too.
      printOutput("Failed to create the output directory %s!", path.c_str());
      return false;
  }
  return false;
}

}  // namespace

int makeOutputDirectory(const std::string& path) {
  if (path.empty()) return -1;
  makeOneLevel(path);
  return 0;
}

int makeOutputLevels(const std::string& root, const std::string& path) {
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return -1;
  for (std::string::size_type end = path.find(kDirSeparator, root.size());
       end != std::string::npos; end = path.find(kDirSeparator, end + 1)) {
    if (!makeOneLevel(path.substr(0, end + 1))) break;
  }
  return 0;
}
