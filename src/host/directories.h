// SPDX-License-Identifier: Apache-2.0
// Directory listings, the identity of files and directories, and the
// making of directories.
#ifndef BROVANTA_HOST_DIRECTORIES_H_
#define BROVANTA_HOST_DIRECTORIES_H_

#include <cstdint>
#include <string>

#include "host/scoped-handle.h"

// What a listed entry is; a link counts as what it leads to.
enum class EntryKind {
  File,
  Directory,
  // Neither a regular file nor a directory: a FIFO, a device or a socket.
  Other,
};

struct FileEntry {
  EntryKind kind = EntryKind::File;
  std::string name;  // without directory
};

// The pattern that lists every entry of a directory.
constexpr const char* kEveryEntry = "*.*";

struct DirSearch;  // an open listing; owned by the caller until closed

// Starts a listing for a directory text followed by a name pattern ("*"
// any run, "?" one character; "*.*" every entry). "." and ".." are listed.
// Returns the listing and fills *first, or returns nullptr when nothing
// matches or the directory cannot be read. In the latter case, when
// readError is given, it receives the reason (permission, I/O error); it is
// left empty when the directory exists and nothing matches, and when the
// directory does not exist. POSIX lists in byte order of the names and
// matches case exactly; the kind follows links.
// With ListedKinds::Directories the host may leave out the entries that
// are not directories (POSIX does, before it sorts), as a walk of
// subdirectories wants none; the caller still looks at each kind.
enum class ListedKinds { All, Directories };
DirSearch* hostFindFirst(const std::string& pattern, FileEntry* first,
                         std::string* readError = nullptr, ListedKinds kinds = ListedKinds::All);
// Fills *next with the following entry; false at the end (or on failure).
bool hostFindNext(DirSearch* search, FileEntry* next);
// Releases the listing. Accepts nullptr.
void hostFindClose(DirSearch* search);

using DirSearchHolder = ScopedHandle<DirSearch, hostFindClose>;

// True when a listing of namePattern ("*" any run, "?" one character;
// "*.*" every entry) would list an entry called name, whether or not such
// an entry exists: on Windows without regard to ASCII case, and, as its
// listings also match the short 8.3 names, a three-letter type in the
// pattern matches a longer type that starts with it ("*.htm": a.html).
bool hostNameMatches(const std::string& namePattern, const std::string& name);

// One search on an exact path, taken without wildcards: true, with *entry
// filled, when an entry of exactly that name exists (a file, a directory,
// or on POSIX a link, followed when it leads somewhere).
bool hostFindExact(const std::string& path, FileEntry* entry);

// What a name that a listing gave is to this host.
enum class ListedName {
  Usable,
  // A device on Windows whatever its extension (CON, PRN, AUX, NUL,
  // COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$): opening it reaches the device.
  DeviceName,
  // "." or "..", or a name holding a directory separator (Wine lists Linux
  // names with backslashes as they are): joined to a directory text it
  // would name another entry than the one listed.
  NotAName,
};

ListedName hostClassifyListedName(const std::string& name);

// The identity of a file or directory, the same for every text that names
// it (through links and hard links too): device and inode on POSIX, volume
// serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
inline bool operator<(const FileIdentity& a, const FileIdentity& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
}

// Fills *identity for the directory that a directory text names (empty:
// the current directory; a trailing separator is accepted), following
// links. Returns false when it is not a directory or cannot be examined.
bool hostDirectoryIdentity(const std::string& directory, FileIdentity* identity);

// Fills *identity for the entry a path names, following links. Returns
// false when nothing of that name exists or it cannot be examined.
bool hostFileIdentity(const std::string& path, FileIdentity* identity);

// True when path names a directory itself, not a link to one (nor, on
// Windows, a junction or another reparse point): what is removed from
// inside it then lies there and nowhere else. False for anything else and
// for what cannot be examined.
bool hostIsDirectoryItself(const std::string& path);

enum class MakeDirectoryResult { Created, AlreadyExists, PathNotFound, OtherFailure };

// Creates one directory level; a trailing separator is accepted.
MakeDirectoryResult hostMakeDirectory(const std::string& path);

// Removes an empty directory; a trailing separator is accepted. Returns
// true on success.
bool hostRemoveDirectory(const std::string& path);

#endif  // BROVANTA_HOST_DIRECTORIES_H_
