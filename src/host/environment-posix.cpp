// SPDX-License-Identifier: Apache-2.0
#include "host/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/path-list.h"
#include "host/platform.h"

bool hostGetEnv(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) {
    value->clear();
    return false;
  }
  *value = text;
  return true;
}

namespace {

// What can be started: a regular file, links followed, that this program
// may execute. A directory or a file without execute permission of that
// name is passed over, as the start itself would pass it over.
bool isProgramFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// As the built-in interpreter finds programs, and as POSIX shells do: a
// name with a separator is taken as it stands, a bare name along the list
// only. The current directory is not searched on its own, so a program
// that happens to lie there (in a tree being converted, say) is never
// taken for a converter, nor found where it could not then be run.
std::string hostSearchPath(const std::string& fileName) {
  if (fileName.empty()) return std::string();
  if (fileName.find('/') == std::string::npos) return searchPathList(fileName, isProgramFile);
  if (!isProgramFile(fileName)) return std::string();
  if (fileName[0] == '/') return fileName;
  std::vector<char> cwd(kMaxPathLength + 1);
  if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
    std::string full = cwd.data();
    if (full.empty() || full.back() != '/') full += '/';
    return full + fileName;
  }
  return fileName;
}
