// SPDX-License-Identifier: Apache-2.0
#include "host/environment.h"

#include <windows.h>

#include <string>
#include <vector>

#include "host/path-list.h"

bool hostGetEnv(const char* name, std::string* value) {
  value->clear();
  std::vector<char> buffer(256);
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD length =
        ::GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // A variable set to the empty text also gives 0, without this error.
      return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    if (length < buffer.size()) {
      value->assign(buffer.data(), length);
      return true;
    }
    buffer.resize(length);  // length counts the terminator here
  }
}

namespace {

// A file or a directory of that name exists: either is a hit of the
// search path lookup.
bool pathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string hostSearchPath(const std::string& fileName) {
  if (fileName.empty()) return std::string();
  if (pathExists(fileName)) {
    std::vector<char> full(MAX_PATH + 1);
    DWORD length =
        ::GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
      full.resize(length);
      length = ::GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                  nullptr);
    }
    if (length > 0 && length < full.size()) return std::string(full.data(), length);
    return fileName;
  }
  return searchPathList(fileName, pathExists);
}
