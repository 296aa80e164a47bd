// SPDX-License-Identifier: Apache-2.0
// Listings, identities and directory making through the ANSI (...A) calls.
#include "host/directories.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/ascii-fold.h"
#include "host/kernel-handle-win32.h"
#include "host/platform.h"

struct DirSearch {
  HANDLE handle;
};

namespace {

// A directory whatever else its flags say; the device flag, which the
// system reserves for itself, marks what is no file.
EntryKind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::Other : EntryKind::File;
}

void fillEntry(const WIN32_FIND_DATAA& data, FileEntry* entry) {
  entry->kind = kindOf(data.dwFileAttributes);
  entry->name = data.cFileName;
}

// The host's text for an error code, without its closing period and line
// end, followed by the code.
std::string errorText(DWORD error) {
  char buffer[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "host error";
  return text + " (error " + std::to_string(error) + ")";
}

// The failures of a search that mean that nothing of that name exists:
// none matches, or the directory (or its drive or share) does not exist.
bool meansNothingThere(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}

// "*" matches any run of characters, "?" exactly one; ASCII case is
// ignored.
bool matchesFolded(const char* pattern, const char* name) {
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || asciiFolded(*pattern) == asciiFolded(*name)) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

bool hostNameMatches(const std::string& namePattern, const std::string& name) {
  if (namePattern == "*.*" || namePattern == "*") return true;
  if (matchesFolded(namePattern.c_str(), name.c_str())) return true;
  // The short name of a.html is A~1.HTM, which "*.htm" matches.
  const std::string::size_type patternDot = namePattern.rfind('.');
  const std::string::size_type nameDot = name.rfind('.');
  if (patternDot == std::string::npos || nameDot == std::string::npos ||
      namePattern.size() - patternDot != 4 || name.size() - nameDot <= 4) {
    return false;
  }
  return matchesFolded(namePattern.c_str(), name.substr(0, nameDot + 4).c_str());
}

// Every entry is listed, whatever kinds asks for: Windows lists them one
// at a time, so leaving some out would save nothing.
DirSearch* hostFindFirst(const std::string& pattern, FileEntry* first, std::string* readError,
                         ListedKinds /*kinds*/) {
  if (readError != nullptr) readError->clear();
  WIN32_FIND_DATAA data;
  HANDLE handle = ::FindFirstFileA(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (readError != nullptr && !meansNothingThere(error)) *readError = errorText(error);
    return nullptr;
  }
  *first = FileEntry();
  fillEntry(data, first);
  return new DirSearch{handle};
}

bool hostFindNext(DirSearch* search, FileEntry* next) {
  if (search == nullptr) return false;
  WIN32_FIND_DATAA data;
  if (!::FindNextFileA(search->handle, &data)) return false;
  *next = FileEntry();
  fillEntry(data, next);
  return true;
}

void hostFindClose(DirSearch* search) {
  if (search == nullptr) return;
  ::FindClose(search->handle);
  delete search;
}

bool hostFindExact(const std::string& path, FileEntry* entry) {
  // No Windows name holds a wildcard, so such a path names no entry; the
  // search below would otherwise take it as a pattern.
  if (path.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAA data;
  HANDLE handle = ::FindFirstFileA(path.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::FindClose(handle);
  *entry = FileEntry();
  fillEntry(data, entry);
  return true;
}

MakeDirectoryResult hostMakeDirectory(const std::string& path) {
  if (::CreateDirectoryA(path.c_str(), nullptr)) return MakeDirectoryResult::Created;
  switch (::GetLastError()) {
    case ERROR_FILE_EXISTS:     // 80
    case ERROR_ALREADY_EXISTS:  // 183
      return MakeDirectoryResult::AlreadyExists;
    case ERROR_FILE_NOT_FOUND:        // 2
    case ERROR_PATH_NOT_FOUND:        // 3
    case ERROR_INVALID_DRIVE:         // 15
    case ERROR_BAD_NETPATH:           // 53
    case ERROR_BAD_NET_NAME:          // 67
    case ERROR_BAD_PATHNAME:          // 161
    case ERROR_FILENAME_EXCED_RANGE:  // 206
      return MakeDirectoryResult::PathNotFound;
    default:
      return MakeDirectoryResult::OtherFailure;
  }
}

namespace {

// The identity of what an open handle names, and whether it is a
// directory; false when it cannot be read.
bool identityOf(HANDLE handle, FileIdentity* identity, bool* isDirectory) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return false;
  *isDirectory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

// Opens an entry for its identity only: no access right is asked, and
// directories need backup semantics.
HANDLE openForIdentity(const std::string& path) {
  return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool hostFileIdentity(const std::string& path, FileIdentity* identity) {
  if (path.empty()) return false;
  KernelHandle handle(openForIdentity(path));
  bool isDirectory = false;
  return handle.valid() && identityOf(handle.get(), identity, &isDirectory);
}

bool hostDirectoryIdentity(const std::string& directory, FileIdentity* identity) {
  std::string target = directory.empty() ? "." : directory;
  // "c:\dir\" names the directory "c:\dir"; "c:\" and "\" stay roots.
  if (target.size() > 1 && target.back() == '\\' && target[target.size() - 2] != ':') {
    target.pop_back();
  }
  KernelHandle handle(openForIdentity(target));
  bool isDirectory = false;
  return handle.valid() && identityOf(handle.get(), identity, &isDirectory) && isDirectory;
}

bool hostIsDirectoryItself(const std::string& path) {
  std::string target = path;
  if (target.size() > 1 && target.back() == '\\' && target[target.size() - 2] != ':') {
    target.pop_back();
  }
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

namespace {

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$ name devices
// whatever follows the first dot, and with blanks before it.
bool isDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (asciiEqualsFolded(base, device)) return true;
  }
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    const std::string stem = base.substr(0, 3);
    return asciiEqualsFolded(stem, "COM") || asciiEqualsFolded(stem, "LPT");
  }
  return false;
}

}  // namespace

ListedName hostClassifyListedName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(kDirSeparators) != std::string::npos) {
    return ListedName::NotAName;
  }
  return isDeviceName(name) ? ListedName::DeviceName : ListedName::Usable;
}

bool hostRemoveDirectory(const std::string& path) {
  std::string target = path;
  while (target.size() > 1 && target.back() == '\\') target.pop_back();
  return ::RemoveDirectoryA(target.c_str()) != 0;
}
