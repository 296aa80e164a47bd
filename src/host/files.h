// SPDX-License-Identifier: Apache-2.0
// Files: renaming and removing outputs, whether a name is missing, reading
// inputs as raw bytes, output files that no converter inherits, and
// temporary files.
#ifndef BROVANTA_HOST_FILES_H_
#define BROVANTA_HOST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/directories.h"
#include "host/scoped-handle.h"

// Renames a file, replacing an existing target. Returns true on success.
bool hostRenameFile(const std::string& from, const std::string& to);

// Removes a file (never a directory). Returns true on success.
bool hostRemoveFile(const std::string& path);

// True when path names a regular file, links followed, that holds no byte;
// false for anything else and for what cannot be examined.
bool hostIsEmptyFile(const std::string& path);

// True when the system says that path names nothing: no entry of that
// name, or a directory on the way missing. False when there is an entry of
// any kind (a dangling link included), and when the system cannot tell (a
// name too long, a directory that cannot be searched).
bool hostIsMissing(const std::string& path);

// When a file's content last changed, as nanoseconds since the start of
// 1970 (UTC) on every host; only compared, never shown.
struct FileTime {
  std::int64_t nanoseconds = 0;
};
inline bool operator<(FileTime a, FileTime b) { return a.nanoseconds < b.nanoseconds; }

// The last modification time of path, links followed. False when it
// cannot be examined.
bool hostModificationTime(const std::string& path, FileTime* time);

// What one look at a file tells, links followed: its size, when its
// content last changed, its identity, and whether it is a regular file.
struct FileFacts {
  std::uint64_t size = 0;
  FileTime modified;
  FileIdentity identity;
  bool regular = false;
};

// Fills *facts for path with one look. False when nothing of that name
// exists or it cannot be examined.
bool hostFileFacts(const std::string& path, FileFacts* facts);

// An open directory whose entries are looked at by name without the
// path to it being walked again for each (a descriptor on POSIX); owned by
// the caller until closed.
struct OpenDirectory;
// Opens the directory text directory (empty: the current directory);
// nullptr when it cannot be opened.
OpenDirectory* hostOpenDirectory(const std::string& directory);
// Closes it. Accepts nullptr.
void hostCloseDirectory(OpenDirectory* directory);
using OpenDirectoryHolder = ScopedHandle<OpenDirectory, hostCloseDirectory>;
// hostFileFacts for the entry name of directory.
bool hostFileFactsIn(OpenDirectory* directory, const std::string& name, FileFacts* facts);

// A directory held as the one this run made or found: what is done inside
// it by name lands there and nowhere else, whatever is later put at its
// path. POSIX notes its device and inode, and each use opens its path
// anew without following a link and goes on only in that same directory
// (so thousands may be held at once); Windows holds a handle that keeps
// the directory from being renamed, removed or replaced while it is held,
// and that refuses a reparse point.
// Made new, as a directory of this user's own with nothing in it (POSIX:
// one that only this user may enter or write in); nullptr when it cannot
// be made or what is there then is not the one made (*made says which;
// AlreadyExists when the name was taken). A trailing separator is
// accepted.
OpenDirectory* hostMakeHeldDirectory(const std::string& directory, MakeDirectoryResult* made);
// An existing directory itself (never through a link, and on POSIX one of
// this user's own), held the same way; nullptr for anything else.
OpenDirectory* hostHoldDirectory(const std::string& directory);
// True while the held directory is still the one at the path it was held
// by: nothing renamed or replaced it meanwhile.
bool hostIsStillAtItsPath(OpenDirectory* directory);
// Removes the held directory, empty, from its path, when it is still
// there (hostIsStillAtItsPath); the handle stays to be closed.
bool hostRemoveHeldDirectory(OpenDirectory* directory);

// What an entry of an open directory is itself, a link never followed.
enum class EntryType { Missing, RegularFile, Directory, SymbolicLink, Other, Unknown };
struct EntryFacts {
  EntryType type = EntryType::Missing;
  std::uint64_t links = 0;  // the names the file has (hard links)
  std::uint64_t size = 0;
  FileIdentity identity;
};
// The entry name of directory, looked at itself; Missing when there is
// none, Unknown when it cannot be examined.
EntryFacts hostEntryFactsIn(OpenDirectory* directory, const std::string& name);
// The names in directory, read through it, "." and ".." left out. False
// when it cannot be listed.
bool hostListDirectoryIn(OpenDirectory* directory, std::vector<std::string>* names);
// Makes name in directory a new file that holds text: never through a
// link, never over an entry that exists. False when it cannot.
bool hostWriteNewFileIn(OpenDirectory* directory, const std::string& name, const std::string& text);
// Reads the regular file name of directory, never through a link, when it
// holds at most limit bytes. False otherwise.
bool hostReadFileIn(OpenDirectory* directory, const std::string& name, std::size_t limit,
                    std::string* text);
// Removes the entry name of directory, never a directory (a link itself).
bool hostRemoveFileIn(OpenDirectory* directory, const std::string& name);
// Moves the entry fromName of from to toName of to, the entry itself (a
// link is moved, never followed), never over an entry that exists there.
// False when it cannot, or toName is taken.
bool hostMoveEntry(OpenDirectory* from, const std::string& fromName, OpenDirectory* to,
                   const std::string& toName);

// A regular file open for reading as raw bytes; owned by the caller until
// closed.
struct InputFile;

enum class OpenInputResult { Opened, NotARegularFile, CannotOpen };

// Opens path for reading without ever waiting: a FIFO, a device, a
// directory or anything else but a regular file (links followed) gives
// NotARegularFile and is never read, so a pipe with no writer cannot block
// the caller and a device that never ends cannot keep it busy. Fills *file
// only with Opened.
OpenInputResult hostOpenInputFile(const std::string& path, InputFile** file);
// Reads up to size bytes from offset on into buffer, never past the size
// the file had when it was opened. Returns the number read, fewer than
// size only at that end or on a read error.
std::size_t hostReadInputFile(InputFile* file, std::uint64_t offset, void* buffer,
                              std::size_t size);
// The size of the file in bytes as it was opened.
std::uint64_t hostInputFileSize(const InputFile* file);
// Closes the file. Accepts nullptr.
void hostCloseInputFile(InputFile* file);

using InputFileHolder = ScopedHandle<InputFile, hostCloseInputFile>;

// Opens path for writing as raw bytes, created or made empty, never
// inherited by a program this one starts. nullptr, with *reason set to the
// system's words for it, when it cannot be opened; the caller closes the
// file with fclose.
std::FILE* hostOpenOutputFile(const std::string& path, std::string* reason);

// The directories for temporary files, in the order they are tried, each
// a directory text ending with kDirSeparator: TMPDIR when it names one by
// an absolute path, then the system's default, /tmp (Windows: its
// temporary directory, then the Temp directory of Windows). Never empty;
// whether each can be used is left to hostCanMakeEntriesIn.
std::vector<std::string> hostTemporaryDirectories();

// True when directory (a directory text) is a directory in which this
// process may make entries.
bool hostCanMakeEntriesIn(const std::string& directory);

// A temporary file open for reading and writing, removed when closed (at
// the latest when the process ends), never inherited by a program this one
// starts, in the first of hostTemporaryDirectories() where one can be
// made, else in spareDirectory (a directory text; empty: none); nullptr,
// with errno set, when none can be made.
std::FILE* hostOpenTemporaryFile(const std::string& spareDirectory = std::string());

// Makes link a symbolic link to target. False when it cannot be made
// (Windows: never made).
bool hostMakeSymbolicLink(const std::string& target, const std::string& link);

// Makes link a second name of the existing file target (a hard link).
// False when it cannot be made: another file system, or one without such
// names.
bool hostMakeHardLink(const std::string& target, const std::string& link);

// The absolute path of the existing path, links resolved. False when it
// cannot be had.
bool hostAbsolutePath(const std::string& path, std::string* absolute);

// True when path itself (never followed) is a symbolic link: *target is
// set to the path it leads to (its text, joined to the link's directory
// when relative), and *own to whether this process's user owns the link.
// Windows: always false.
bool hostReadSymbolicLink(const std::string& path, std::string* target, bool* own);

// A file that several processes read and add to (the record of an output
// directory), held by one handle: opened without following a link of its
// name, locked against the others while they write, and checked against
// its name, which another process may have given to a new file meanwhile.
// Owned by the caller until closed.
struct SharedFile;

enum class OpenSharedResult {
  Opened,
  Missing,          // no entry of that name, or a directory on the way missing
  Link,             // a symbolic link (Windows: a reparse point), never followed
  NotARegularFile,  // a directory, a FIFO, a device
  CannotOpen,       // *reason says why
};

// Opens path, never through a link, for reading, and with forAdding for
// adding to its end as well. Fills *file only with Opened.
OpenSharedResult hostOpenSharedFile(const std::string& path, bool forAdding, SharedFile** file,
                                    std::string* reason);
// Closes it, which ends its lock too. Accepts nullptr.
void hostCloseSharedFile(SharedFile* file);
using SharedFileHolder = ScopedHandle<SharedFile, hostCloseSharedFile>;
// Waits until this process alone holds the file's lock (every process
// that adds to or rewrites the file takes it first). False when it cannot
// be taken.
bool hostLockSharedFile(SharedFile* file);
// The file's facts as the handle sees them, and how many names it has
// (hard links). False when they cannot be had.
bool hostSharedFileFacts(SharedFile* file, FileFacts* facts, std::uint64_t* names);
// True when path, not followed, names the very file held (device and
// inode, Windows: volume and index): false once another file took its name.
bool hostSharedFileIsNamed(SharedFile* file, const std::string& path);
// Reads the whole file from its start into *text; false on a read error
// or when it holds more than mostBytes.
bool hostReadSharedFile(SharedFile* file, std::uint64_t mostBytes, std::string* text);
// Adds text at the file's end in one write (a line end first when the
// file does not end with one); false, with *reason, when it cannot.
bool hostAddToSharedFile(SharedFile* file, const std::string& text, std::string* reason);

// Makes a new file holding text, named pathPrefix followed by a tail that
// no entry has: created, never through a link, and never one that existed
// before. Sets *path to its name. False, with *reason, when it cannot; a
// file half written is removed.
bool hostWriteNewFile(const std::string& pathPrefix, const std::string& text, std::string* path,
                      std::string* reason);

enum class PlaceResult { Placed, Exists, Failed };
// Gives the file from the name to, in one step. With replace, whatever
// entry to was (a link included, never followed) is replaced; without,
// Exists when to is taken, and nothing changes.
PlaceResult hostPlaceFile(const std::string& from, const std::string& to, bool replace);

#endif  // BROVANTA_HOST_FILES_H_
