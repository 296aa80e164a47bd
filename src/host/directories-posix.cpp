// SPDX-License-Identifier: Apache-2.0
#include "host/directories.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Lists directories, and identifies, makes and removes them, through POSIX calls. hostFindFirst
// reads a whole directory, sorts it and closes it before it returns, so hostFindNext only steps
// through memory and entries made later do not show up. The caller owns the returned search until
// it passes it to hostFindClose; where hostFindFirst returns nullptr, it has already freed what it
// allocated.
struct DirSearch {
  std::vector<FileEntry> entries;  // matching entries in byte order of names
  std::vector<FileEntry>::size_type next = 0;
};

namespace {

bool hasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

// "*" matches any run of characters, "?" exactly one; case is exact.
bool matchesPattern(const char* pattern, const char* name) {
  // Only the latest star is remembered. On a mismatch that star takes one more character and
  // matching resumes after it: "*ab" on "aab" fails at the second "a", restarts "ab" from there
  // and succeeds.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || *pattern == *name) {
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
  // What is left must be empty once trailing stars are dropped: "a*" matches "a", "a?" does not.
  return *pattern == '\0';
}

EntryKind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return S_ISREG(mode) ? EntryKind::File : EntryKind::Other;
}

}  // namespace

bool hostNameMatches(const std::string& namePattern, const std::string& name) {
  // The matcher alone would demand a dot for "*.*" and so miss a name like "Makefile".
  if (namePattern == "*.*" || namePattern == "*") return true;
  return matchesPattern(namePattern.c_str(), name.c_str());
}

bool hostFindExact(const std::string& path, FileEntry* entry) {
  struct stat st;
  // A link counts as the entry it leads to; a dangling link still exists.
  if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return false;
  *entry = FileEntry();
  // After the lstat fallback the mode is the link's own, so a dangling link is Other here, while a
  // listing gives it as File.
  entry->kind = kindOf(st.st_mode);
  std::string::size_type separator = path.rfind('/');
  entry->name = separator == std::string::npos ? path : path.substr(separator + 1);
  return true;
}

DirSearch* hostFindFirst(const std::string& pattern, FileEntry* first, std::string* readError,
                         ListedKinds kinds) {
  if (readError != nullptr) readError->clear();
  std::string::size_type separator = pattern.rfind('/');
  std::string directory = separator == std::string::npos ? "." : pattern.substr(0, separator + 1);
  std::string namePattern =
      separator == std::string::npos ? pattern : pattern.substr(separator + 1);
  // Without a wildcard one lookup replaces reading the directory. A failure here leaves readError
  // empty, whatever its cause.
  if (!hasWildcard(namePattern)) {
    FileEntry entry;
    if (!hostFindExact(pattern, &entry)) return nullptr;
    if (kinds == ListedKinds::Directories && entry.kind != EntryKind::Directory) return nullptr;
    DirSearch* search = new DirSearch;
    search->entries.push_back(entry);
    return hostFindNext(search, first) ? search : (hostFindClose(search), nullptr);
  }
  bool everyEntry = namePattern == "*.*" || namePattern == "*";

  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    // A directory that does not exist is no read failure: nothing matches.
    if (readError != nullptr && errno != ENOENT && errno != ENOTDIR) {
      *readError = std::strerror(errno);
    }
    return nullptr;
  }
  DirSearch* search = new DirSearch;
  int dirFd = ::dirfd(dir);
  while (true) {
    // readdir returns nullptr both at the end and on an error, and only errno tells them apart. It
    // is cleared on each pass because calls further down the loop may set it.
    errno = 0;
    struct dirent* item = ::readdir(dir);
    if (item == nullptr) {
      // An I/O error part way makes the whole listing unreliable.
      if (errno != 0) {
        if (readError != nullptr) *readError = std::strerror(errno);
        ::closedir(dir);
        delete search;
        return nullptr;
      }
      break;
    }
    if (!everyEntry && !matchesPattern(namePattern.c_str(), item->d_name)) continue;
    FileEntry entry;
    entry.name = item->d_name;
    switch (item->d_type) {
      case DT_DIR:
        entry.kind = EntryKind::Directory;
        break;
      case DT_REG:
        entry.kind = EntryKind::File;
        break;
      case DT_LNK:
      // Some file systems report no type, and a link's type says nothing of its target, so both
      // need a stat; flags of 0 make it follow links.
      case DT_UNKNOWN: {
        // A dangling link is left to the converter, as a file.
        struct stat st;
        entry.kind =
            ::fstatat(dirFd, item->d_name, &st, 0) == 0 ? kindOf(st.st_mode) : EntryKind::File;
        break;
      }
      default:
        entry.kind = EntryKind::Other;
        break;
    }
    // Left out before the sort, which then has less to order.
    if (kinds == ListedKinds::Directories && entry.kind != EntryKind::Directory) continue;
    search->entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  // Their order found by numbers, each entry then moved once.
  std::vector<FileEntry> listed = std::move(search->entries);
  // Sorting moves small indices instead of whole entries: names c, a, b give the order 1, 2, 0.
  std::vector<std::uint32_t> order(listed.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&listed](std::uint32_t a, std::uint32_t b) {
    return listed[a].name < listed[b].name;
  });
  search->entries.clear();
  search->entries.reserve(listed.size());
  for (std::uint32_t i : order) search->entries.push_back(std::move(listed[i]));
  // Nothing was kept: the result is nullptr with readError still empty, which sets it apart from a
  // failed read.
  if (!hostFindNext(search, first)) {
    hostFindClose(search);
    return nullptr;
  }
  return search;
}

bool hostFindNext(DirSearch* search, FileEntry* next) {
  // At the end *next is left untouched, and further calls keep returning false.
  if (search == nullptr || search->next >= search->entries.size()) return false;
  *next = search->entries[search->next++];
  return true;
}

void hostFindClose(DirSearch* search) { delete search; }

MakeDirectoryResult hostMakeDirectory(const std::string& path) {
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (::mkdir(target.c_str(), 0777) == 0) return MakeDirectoryResult::Created;
  switch (errno) {
    // Any entry of that name gives EEXIST, a plain file too, so AlreadyExists does not prove that
    // a directory is there.
    case EEXIST:
      return MakeDirectoryResult::AlreadyExists;
    case ENOENT:
    case ENOTDIR:
      return MakeDirectoryResult::PathNotFound;
    default:
      return MakeDirectoryResult::OtherFailure;
  }
}

bool hostDirectoryIdentity(const std::string& directory, FileIdentity* identity) {
  struct stat st;
  if (::stat(directory.empty() ? "." : directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  // Inode numbers are unique only within one device, so both values are needed.
  identity->volume = static_cast<std::uint64_t>(st.st_dev);
  identity->index = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool hostFileIdentity(const std::string& path, FileIdentity* identity) {
  struct stat st;
  // Unlike in hostDirectoryIdentity, an empty path does not stand for the current directory.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  identity->volume = static_cast<std::uint64_t>(st.st_dev);
  identity->index = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool hostIsDirectoryItself(const std::string& path) {
  // With a trailing slash lstat would follow a link to its directory, so "link/" must become
  // "link"; "/" alone stays.
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  struct stat st;
  // lstat: a link is never followed.
  return !target.empty() && ::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// POSIX names hold any byte but '/'; no name is a device.
ListedName hostClassifyListedName(const std::string& name) {
  // Asked for every listed file and every name a record holds.
  const bool dots =
      !name.empty() && name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.'));
  if (name.empty() || dots || name.find('/') != std::string::npos) return ListedName::NotAName;
  return ListedName::Usable;
}

bool hostRemoveDirectory(const std::string& path) {
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // rmdir refuses a directory that still has entries, so no contents are lost.
  return ::rmdir(target.c_str()) == 0;
}
