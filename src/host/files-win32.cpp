// SPDX-License-Identifier: Apache-2.0
// Files through the ANSI (...A) calls.
#include "host/files.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/kernel-handle-win32.h"
#include "host/temporary-file-win32.h"

namespace {

// The facts of a file as a handle's information gives them.
void factsOf(const BY_HANDLE_FILE_INFORMATION& information, FileFacts* facts) {
  // Windows hands the size over in two 32-bit halves. High 1 with low 0 gives 4294967296; without
  // the cast before the shift the high half would be lost.
  facts->size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
      information.ftLastWriteTime.dwLowDateTime);
  // The difference is still in ticks of 100 ns, hence the factor 100: ticks of 116444736010000000
  // leave 10000000, which become 1000000000 ns, one second after 1970. A time before 1970 comes
  // out negative.
  facts->modified.nanoseconds = (ticks - 116444736000000000LL) * 100;
  // Volume and index belong together: an index tells files apart only within one volume, so an
  // identity is compared as the pair.
  facts->identity.volume = information.dwVolumeSerialNumber;
  facts->identity.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  // A reparse point still counts as regular here. Whoever must refuse links tests
  // FILE_ATTRIBUTE_REPARSE_POINT first, as hostOpenSharedFile does.
  facts->regular =
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

// An existing file at to is replaced. MOVEFILE_COPY_ALLOWED is not given, so a rename to another
// volume fails instead of turning into a copy.
bool hostRenameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool hostRemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

// False also when the path cannot be looked at, so false does not mean that the file has content.
bool hostIsEmptyFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // Directories report a size of zero as well and have to be ruled out by their attribute.
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 &&
         data.nFileSizeLow == 0;
}

// True only where Windows says that the file or its path is not there. Any other failure, such as
// a denied access, gives false, so an entry that merely cannot be examined is not taken for
// absent.
bool hostIsMissing(const std::string& path) {
  if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Asks by path without opening the file. On failure time keeps the value it had.
bool hostModificationTime(const std::string& path, FileTime* time) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  time->nanoseconds = (ticks - 116444736000000000LL) * 100;
  return true;
}

bool hostFileFacts(const std::string& path, FileFacts* facts) {
  // Access 0 asks for no data, only for what describes the file, so another program's share mode
  // does not get in the way. FILE_FLAG_BACKUP_SEMANTICS lets directories be opened too. A link is
  // followed here, unlike in openItself.
  KernelHandle handle(::CreateFileA(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &information)) return false;
  factsOf(information, facts);
  return true;
}

// The host looks at each entry by its path: the directory's text is all
// an open one keeps, but for a held one the handle that keeps that path
// its own.
struct OpenDirectory {
  // Entry names are appended directly, so this ends in a separator: "out\" and "a.txt" give
  // "out\a.txt".
  std::string path;
  HANDLE handle;    // held directories only; INVALID_HANDLE_VALUE otherwise
  std::string own;  // held directories only: the path without its separator
};

// The identity is asked for only to learn whether the directory can be reached. The text is kept
// exactly as given, so the caller supplies the closing separator. The result belongs to the caller
// until hostCloseDirectory.
OpenDirectory* hostOpenDirectory(const std::string& directory) {
  FileIdentity identity;
  return hostDirectoryIdentity(directory, &identity)
             ? new OpenDirectory{directory, INVALID_HANDLE_VALUE, std::string()}
             : nullptr;
}

// Needed after hostRemoveHeldDirectory as well: that one closes the handle and marks it invalid,
// which keeps it from being closed twice here, but the object itself is still to be deleted.
void hostCloseDirectory(OpenDirectory* directory) {
  if (directory == nullptr) return;
  if (directory->handle != INVALID_HANDLE_VALUE) ::CloseHandle(directory->handle);
  delete directory;
}

bool hostFileFactsIn(OpenDirectory* directory, const std::string& name, FileFacts* facts) {
  // An empty name would give the facts of the directory itself. Other names are not checked, and
  // links are followed; hostEntryFactsIn is the stricter way to ask.
  return !name.empty() && hostFileFacts(directory->path + name, facts);
}

namespace {

// A name of one entry: joined to a directory it names nothing else.
bool isEntryName(const std::string& name) {
  // A separator would lead into another directory, and a colon can name a drive or a stream of a
  // file, as in "a.txt:s". The empty name, "." and ".." would lead to the directory itself or its
  // parent.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

// An empty directory means the current one and becomes ".", as the calls that take the result need
// a name.
std::string withoutTrailingSeparator(const std::string& directory) {
  std::string path = directory.empty() ? std::string(".") : directory;
  // "out\/" is cut to "out", but "C:\" stays whole: "C:" alone would mean the current directory of
  // that drive, not its root. The size check keeps a lone separator, the root of the current
  // drive.
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         path[path.size() - 2] != ':') {
    path.pop_back();
  }
  return path;
}

// Opens the entry at path itself, a reparse point never followed.
HANDLE openItself(const std::string& path, DWORD access, DWORD share) {
  // CreateFile refuses directories without FILE_FLAG_BACKUP_SEMANTICS. The handle is returned
  // bare, so the caller has to close it or give it to a KernelHandle.
  return ::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The directory at path itself held: without FILE_SHARE_DELETE nobody can
// rename, remove or replace it while the handle is open. nullptr for a
// reparse point or anything but a directory.
OpenDirectory* holdDirectoryItself(const std::string& path) {
  // FILE_LIST_DIRECTORY counts as read access and so brings the share mode into force. With
  // FILE_READ_ATTRIBUTES alone, leaving out FILE_SHARE_DELETE would hold nobody off.
  HANDLE handle = openItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION information;
  // The attributes are read through the open handle, so they describe the very directory that is
  // held, not whatever the path names a moment later.
  if (!::GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(handle);
    return nullptr;
  }
  // For "out" this keeps "out\" as the prefix for entries and "out" for opening or removing the
  // directory itself. The new object now owns the handle.
  return new OpenDirectory{path + "\\", handle, path};
}

}  // namespace

// Makes the directory, holds it, then looks inside. The result is nullptr unless made is Created.
// A directory that was there already is refused, not taken over.
OpenDirectory* hostMakeHeldDirectory(const std::string& directory, MakeDirectoryResult* made) {
  const std::string path = withoutTrailingSeparator(directory);
  if (!::CreateDirectoryA(path.c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    *made = error == ERROR_ALREADY_EXISTS   ? MakeDirectoryResult::AlreadyExists
            : error == ERROR_PATH_NOT_FOUND ? MakeDirectoryResult::PathNotFound
                                            : MakeDirectoryResult::OtherFailure;
    return nullptr;
  }
  *made = MakeDirectoryResult::Created;
  OpenDirectory* held = holdDirectoryItself(path);
  std::vector<std::string> names;
  // Between making and holding, another process can put something else at the path or an entry
  // inside. Only a directory that lists completely and as empty is accepted; a failed listing
  // counts like a found entry. Nothing is removed from disk in that case.
  if (held != nullptr && (!hostListDirectoryIn(held, &names) || !names.empty())) {
    hostCloseDirectory(held);
    held = nullptr;
  }
  if (held == nullptr) *made = MakeDirectoryResult::OtherFailure;
  return held;
}

// Unlike hostMakeHeldDirectory this takes a directory that exists and may have entries. It gives
// nullptr for a link to a directory.
OpenDirectory* hostHoldDirectory(const std::string& directory) {
  return holdDirectoryItself(withoutTrailingSeparator(directory));
}

// Compares the held directory with what its path names now, by volume and file index. A directory
// from hostOpenDirectory has no handle to compare and always gives false.
bool hostIsStillAtItsPath(OpenDirectory* directory) {
  if (directory->handle == INVALID_HANDLE_VALUE) return false;
  // A link put at the path is opened itself and so shows an identity of its own, even if it leads
  // back to the held directory.
  KernelHandle named(openItself(directory->own, 0, FILE_SHARE_READ | FILE_SHARE_WRITE));
  BY_HANDLE_FILE_INFORMATION held;
  BY_HANDLE_FILE_INFORMATION there;
  return named.valid() && ::GetFileInformationByHandle(directory->handle, &held) &&
         ::GetFileInformationByHandle(named.get(), &there) &&
         held.dwVolumeSerialNumber == there.dwVolumeSerialNumber &&
         held.nFileIndexHigh == there.nFileIndexHigh && held.nFileIndexLow == there.nFileIndexLow;
}

// If the check fails, the directory stays held. After it the hold is given up even when the
// removal fails, for instance because entries are left, so a second call returns false.
bool hostRemoveHeldDirectory(OpenDirectory* directory) {
  if (!hostIsStillAtItsPath(directory)) return false;
  // The held handle would keep it from going.
  ::CloseHandle(directory->handle);
  directory->handle = INVALID_HANDLE_VALUE;
  return ::RemoveDirectoryA(directory->own.c_str()) != 0;
}

// Describes the entry itself, never what a link leads to. For Missing and Unknown only the type is
// set here; the other facts are filled in once the entry has been opened and queried.
EntryFacts hostEntryFactsIn(OpenDirectory* directory, const std::string& name) {
  EntryFacts facts;
  if (!isEntryName(name)) {
    facts.type = EntryType::Unknown;
    return facts;
  }
  KernelHandle handle(openItself(directory->path + name, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  BY_HANDLE_FILE_INFORMATION information;
  if (!handle.valid()) {
    const DWORD error = ::GetLastError();
    // Missing is kept for the two errors that say so. An entry that exists but cannot be opened
    // must come out as Unknown, or a caller would take its name for free.
    facts.type = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                     ? EntryType::Missing
                     : EntryType::Unknown;
    return facts;
  }
  if (!::GetFileInformationByHandle(handle.get(), &information)) {
    facts.type = EntryType::Unknown;
    return facts;
  }
  const DWORD attributes = information.dwFileAttributes;
  // The order matters: a link to a directory carries the directory attribute too and would pass
  // for a real directory if that were tested first. Every reparse point, a junction included, is
  // reported as SymbolicLink.
  facts.type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryType::SymbolicLink
               : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryType::Directory
               : (attributes & FILE_ATTRIBUTE_DEVICE) != 0      ? EntryType::Other
                                                                : EntryType::RegularFile;
  // Counts the hard links, so more than 1 means that the same content has other names as well.
  facts.links = information.nNumberOfLinks;
  facts.size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  facts.identity.volume = information.dwVolumeSerialNumber;
  facts.identity.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return facts;
}

// names is emptied first and may hold part of the entries when the result is false, so it is to be
// used only after true.
bool hostListDirectoryIn(OpenDirectory* directory, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATAA data;
  HANDLE search = ::FindFirstFileA((directory->path + "*").c_str(), &data);
  // A listing normally has at least "." and "..", but the root of a drive has neither. If it is
  // empty, the search finds no file, which is a complete listing and not an error.
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (::FindNextFileA(search, &data));
  // FindNextFile returns zero at the end and on failure alike; only the error code tells them
  // apart. It is read before FindClose, which could change it.
  const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(search);
  return complete;
}

// CREATE_NEW fails if the name is taken, so the DeleteFileA further down can only concern a file
// this call has made.
bool hostWriteNewFileIn(OpenDirectory* directory, const std::string& name,
                        const std::string& text) {
  if (!isEntryName(name)) return false;
  const std::string path = directory->path + name;
  KernelHandle handle(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return false;
  DWORD written = 0;
  // WriteFile counts in 32 bits. For a text of 4294967301 bytes the cast leaves 5, and the
  // comparison with the full size then reports the failure.
  const bool whole =
      ::WriteFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  // The handle does not share deletion, so DeleteFileA would fail while it is open.
  handle.reset();
  if (!whole) ::DeleteFileA(path.c_str());
  return whole;
}

// Reads a regular file of at most limit bytes, limit itself included. A refused name or file
// leaves text as it was; a failed read does not.
bool hostReadFileIn(OpenDirectory* directory, const std::string& name, std::size_t limit,
                    std::string* text) {
  if (!isEntryName(name)) return false;
  KernelHandle handle(openItself(directory->path + name, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  BY_HANDLE_FILE_INFORMATION information;
  // openItself does not follow a link, so one shows up here by its attribute and is refused. Size
  // and attributes come from the same handle that is read afterwards.
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &information) ||
      (information.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0 ||
      information.nFileSizeHigh != 0 || information.nFileSizeLow > limit) {
    return false;
  }
  text->assign(information.nFileSizeLow, '\0');
  DWORD got = 0;
  // An empty file is done without a read. A file that shrank after its size was taken gives fewer
  // bytes than expected and so false; bytes added meanwhile are not read.
  return text->empty() ||
         (::ReadFile(handle.get(), &(*text)[0], static_cast<DWORD>(text->size()), &got, nullptr) &&
          got == text->size());
}

bool hostRemoveFileIn(OpenDirectory* directory, const std::string& name) {
  return isEntryName(name) && ::DeleteFileA((directory->path + name).c_str()) != 0;
}

// Both names must be plain entry names, so neither side can leave its directory. With no flags
// given, a move to another volume fails too.
bool hostMoveEntry(OpenDirectory* from, const std::string& fromName, OpenDirectory* to,
                   const std::string& toName) {
  // Without MOVEFILE_REPLACE_EXISTING a name that is taken refuses it.
  return isEntryName(fromName) && isEntryName(toName) &&
         ::MoveFileExA((from->path + fromName).c_str(), (to->path + toName).c_str(), 0) != 0;
}

struct InputFile {
  HANDLE handle;
  // Taken once at opening and not renewed: hostInputFileSize returns it, and hostReadInputFile
  // starts no read at or beyond it.
  std::uint64_t size;
};

// file is set only together with Opened; the caller then owns it until hostCloseInputFile.
OpenInputResult hostOpenInputFile(const std::string& path, InputFile** file) {
  // Others may read, write or delete meanwhile, as with the C library's
  // fopen. A pipe or device opens without waiting; its type refuses it.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A directory cannot be opened this way, but is there all the same.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? OpenInputResult::NotARegularFile
               : OpenInputResult::CannotOpen;
  }
  LARGE_INTEGER size;
  // FILE_TYPE_DISK leaves out pipes and consoles, which have no fixed size and cannot be read at
  // an offset.
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) {
    ::CloseHandle(handle);
    return OpenInputResult::NotARegularFile;
  }
  *file = new InputFile{handle, static_cast<std::uint64_t>(size.QuadPart)};
  return OpenInputResult::Opened;
}

// Returns the bytes read. Fewer than size means the end of the file or a failed read, and the two
// are not told apart.
std::size_t hostReadInputFile(InputFile* file, std::uint64_t offset, void* buffer,
                              std::size_t size) {
  std::size_t done = 0;
  while (done < size && offset + done < file->size) {
    const std::uint64_t at = offset + done;
    // The offset travels with each read, so no call depends on where an earlier one stopped.
    // Offset 5000000000 is split into OffsetHigh 1 and Offset 705032704.
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = size - done;
    // One ReadFile takes a 32-bit count, so large requests go in pieces of at most 1 GiB: 3 GiB
    // take three reads.
    const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    // A file cut short after opening yields no more bytes although its recorded size promises
    // them. Without this exit the loop would never end.
    if (!::ReadFile(file->handle, static_cast<char*>(buffer) + done, want, &got, &place) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

std::uint64_t hostInputFileSize(const InputFile* file) { return file->size; }

void hostCloseInputFile(InputFile* file) {
  if (file == nullptr) return;
  ::CloseHandle(file->handle);
  delete file;
}

std::FILE* hostOpenOutputFile(const std::string& path, std::string* reason) {
  // "N": the handle is not inherited, so no converter holds the file open.
  std::FILE* file = std::fopen(path.c_str(), "wbN");
  // errno has to be read right after fopen, before another library call can change it. reason is
  // left alone on success.
  if (file == nullptr) *reason = std::strerror(errno);
  return file;
}

// Lists the directories in the order makeTemporaryFile tries them. The list is never empty.
std::vector<std::string> hostTemporaryDirectories() {
  std::vector<std::string> directories;
  char buffer[MAX_PATH + 1];
  DWORD length = ::GetTempPathA(MAX_PATH + 1, buffer);
  // If the buffer is too small, the call returns the size it would need and no usable text, so a
  // length above MAX_PATH is dropped like a failure.
  if (length > 0 && length <= MAX_PATH) directories.emplace_back(buffer, length);
  length = ::GetWindowsDirectoryA(buffer, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) {
    std::string windowsTemp(buffer, length);
    // "C:\Windows" comes without a closing separator and becomes "C:\Windows\Temp\", the form
    // GetTempPath gives, so the two can be compared as text.
    if (windowsTemp.back() != '\\') windowsTemp += '\\';
    windowsTemp += "Temp\\";
    if (directories.empty() || directories.front() != windowsTemp) {
      directories.push_back(windowsTemp);
    }
  }
  if (directories.empty()) directories.emplace_back(".\\");
  return directories;
}

// Answers only whether the directory exists, an empty name meaning the current one. Whether this
// process may write there shows when a file is made.
bool hostCanMakeEntriesIn(const std::string& directory) {
  const DWORD attributes = ::GetFileAttributesA(directory.empty() ? "." : directory.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Returns ERROR_SUCCESS with path set, or the error of the last directory that was tried, with
// path empty. If each directory is too long to try, the error stays ERROR_PATH_NOT_FOUND.
DWORD makeTemporaryFile(std::string* path, const std::string& spareDirectory) {
  path->clear();
  std::vector<std::string> directories = hostTemporaryDirectories();
  // Added last, so it is used only when none of the usual directories works.
  if (!spareDirectory.empty()) directories.push_back(spareDirectory);
  DWORD error = ERROR_PATH_NOT_FOUND;
  for (const std::string& directory : directories) {
    char name[MAX_PATH + 1];
    // The longest directory GetTempFileName takes.
    if (directory.size() > MAX_PATH - 14) continue;
    // With 0 as the number, Windows picks a free name and creates the empty file at once, which
    // reserves the name. Whoever gets the path has to remove the file.
    if (::GetTempFileNameA(directory.c_str(), "brv", 0, name) == 0) {
      error = ::GetLastError();
      continue;
    }
    *path = name;
    return ERROR_SUCCESS;
  }
  return error;
}

std::FILE* hostOpenTemporaryFile(const std::string& spareDirectory) {
  std::string path;
  if (makeTemporaryFile(&path, spareDirectory) != ERROR_SUCCESS) return nullptr;
  // "D": the C runtime removes the file when it is closed; "N": its handle
  // is not inherited, so no program started later holds the file open.
  std::FILE* file = std::fopen(path.c_str(), "w+bDN");
  // The file already exists from makeTemporaryFile, and the "D" mode takes effect only once fopen
  // succeeds, so a failed open has to clean up by hand.
  if (file == nullptr) ::DeleteFileA(path.c_str());
  return file;
}

bool hostMakeSymbolicLink(const std::string& /*target*/, const std::string& /*link*/) {
  return false;
}

bool hostMakeHardLink(const std::string& target, const std::string& link) {
  // CreateHardLink takes the new name first and the existing file second, the reverse of this
  // function's parameters. It fails if link exists or lies on another volume.
  return ::CreateHardLinkA(link.c_str(), target.c_str(), nullptr) != 0;
}

bool hostAbsolutePath(const std::string& path, std::string* absolute) {
  char buffer[MAX_PATH];
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  // On success the length leaves out the closing null, so at most 259 fits the buffer of 260. A
  // larger value is the size needed, and the buffer then holds no result.
  if (length == 0 || length >= MAX_PATH) return false;
  absolute->assign(buffer, length);
  return true;
}

// The program makes no links on Windows, nor follows them by their text.
bool hostReadSymbolicLink(const std::string& /*path*/, std::string* /*target*/, bool* /*own*/) {
  return false;
}

struct SharedFile {
  HANDLE handle;
};

namespace {

bool handleFacts(HANDLE handle, FileFacts* facts, std::uint64_t* names, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return false;
  factsOf(information, facts);
  *names = information.nNumberOfLinks;
  *attributes = information.dwFileAttributes;
  return true;
}

// The lock is one byte far past any end the file reaches: Windows locks
// are mandatory, and one over the content would stop readers.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

OpenSharedResult hostOpenSharedFile(const std::string& path, bool forAdding, SharedFile** file,
                                    std::string* reason) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a link of that name is opened itself,
  // never followed, and then refused. FILE_APPEND_DATA without
  // FILE_WRITE_DATA: every write goes to the end, as one.
  const DWORD access = GENERIC_READ | (forAdding ? FILE_APPEND_DATA : 0);
  // No FILE_FLAG_BACKUP_SEMANTICS here, so opening a directory fails and is sorted out by its
  // attributes below.
  HANDLE handle =
      ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return OpenSharedResult::Missing;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // Tested before the directory attribute, since a link to a directory has both.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      return OpenSharedResult::Link;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return OpenSharedResult::NotARegularFile;
    *reason = std::strerror(EACCES);
    return OpenSharedResult::CannotOpen;
  }
  FileFacts facts;
  std::uint64_t names = 0;
  DWORD attributes = 0;
  OpenSharedResult result = OpenSharedResult::Opened;
  // The link test has to come before facts.regular, which is true for a link to a file. Only a
  // handle that passes every test is handed to the caller; otherwise it is closed here.
  if (::GetFileType(handle) != FILE_TYPE_DISK ||
      !handleFacts(handle, &facts, &names, &attributes)) {
    result = OpenSharedResult::NotARegularFile;
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    result = OpenSharedResult::Link;
  } else if (!facts.regular) {
    result = OpenSharedResult::NotARegularFile;
  }
  if (result != OpenSharedResult::Opened) {
    ::CloseHandle(handle);
    return result;
  }
  *file = new SharedFile{handle};
  return result;
}

// Closing the handle also gives up a lock taken with hostLockSharedFile, which has no unlocking
// counterpart here.
void hostCloseSharedFile(SharedFile* file) {
  if (file == nullptr) return;
  ::CloseHandle(file->handle);
  delete file;
}

// Waits until the lock is free, since LOCKFILE_FAIL_IMMEDIATELY is not given. It holds off only
// those who lock the same byte; reads and writes of the content go on.
bool hostLockSharedFile(SharedFile* file) {
  OVERLAPPED place = {};
  place.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(file->handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place) != 0;
}

bool hostSharedFileFacts(SharedFile* file, FileFacts* facts, std::uint64_t* names) {
  DWORD attributes = 0;
  return handleFacts(file->handle, facts, names, &attributes);
}

// The file is opened with FILE_SHARE_DELETE, so another process can rename or replace it, for
// example during the wait for the lock. This tells whether path still names the file that is held.
bool hostSharedFileIsNamed(SharedFile* file, const std::string& path) {
  KernelHandle named(::CreateFileA(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileFacts held;
  FileFacts byName;
  std::uint64_t names = 0;
  DWORD attributes = 0;
  // names and attributes are only room for results that are not used; the second call overwrites
  // them.
  return named.valid() && handleFacts(file->handle, &held, &names, &attributes) &&
         handleFacts(named.get(), &byName, &names, &attributes) && held.identity == byName.identity;
}

// A file of exactly mostBytes is still read. A larger one gives false and leaves text as it was.
bool hostReadSharedFile(SharedFile* file, std::uint64_t mostBytes, std::string* text) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file->handle, &size) ||
      static_cast<std::uint64_t>(size.QuadPart) > mostBytes)
    return false;
  text->resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < text->size()) {
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(done) & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
    const std::size_t left = text->size() - done;
    const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(file->handle, &(*text)[done], want, &got, &place)) {
      // The file can become shorter after its size was taken. Reaching its end early is no
      // failure: what was read so far is the result, and the resize below cuts off the rest.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (got == 0) break;
    done += got;
  }
  text->resize(done);
  return true;
}

// Needs a file opened with forAdding. Looking at the last byte and writing are two steps, so the
// lock should be held across the call, or another writer can come between them.
bool hostAddToSharedFile(SharedFile* file, const std::string& text, std::string* reason) {
  // A copy, so that a newline put in front goes out in the same write as the text.
  std::string chunk = text;
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file->handle, &size) && size.QuadPart > 0) {
    OVERLAPPED place = {};
    const std::uint64_t at = static_cast<std::uint64_t>(size.QuadPart) - 1;
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    char last = '\n';
    DWORD got = 0;
    // If the file ends in an unfinished line, the new text must not run on from it: a file "a"
    // given "b" gets a newline first and reads as two lines. If the last byte cannot be read, the
    // text is added as it is.
    if (::ReadFile(file->handle, &last, 1, &got, &place) && got == 1 && last != '\n') {
      chunk.insert(0, 1, '\n');
    }
  }
  DWORD written = 0;
  if (!::WriteFile(file->handle, chunk.data(), static_cast<DWORD>(chunk.size()), &written,
                   nullptr) ||
      written != chunk.size()) {
    *reason = "the file cannot be written";
    return false;
  }
  return true;
}

bool hostWriteNewFile(const std::string& pathPrefix, const std::string& text, std::string* path,
                      std::string* reason) {
  // CREATE_NEW never opens an entry that was there, a link included; the
  // tail is tried anew while another entry has it.
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  // The process id goes into the upper half, so processes that read the same counter value still
  // start from different tails.
  const std::uint64_t seed = static_cast<std::uint64_t>(counter.QuadPart) ^
                             (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
  KernelHandle handle;
  std::string name;
  // The handle starts out invalid and ends the loop once a file is made. Attempt 0 uses the seed
  // itself; the factor is odd, so the 100 sums, which wrap at 64 bits, all differ.
  for (std::uint64_t attempt = 0; !handle.valid() && attempt < 100; ++attempt) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "%016llx",
                  static_cast<unsigned long long>(seed + attempt * 0x9E3779B97F4A7C15ULL));
    name = pathPrefix + tail;
    handle.reset(::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Only a taken name is worth another tail. Any other error, such as a missing directory, would
    // come back each time.
    if (!handle.valid() && ::GetLastError() != ERROR_FILE_EXISTS &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (!handle.valid()) {
    *reason = std::strerror(EACCES);
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t left = text.size() - done;
    const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!::WriteFile(handle.get(), text.data() + done, want, &wrote, nullptr) || wrote == 0) break;
    done += wrote;
  }
  // Closed before the deletion, since a deleted file's name can linger until its last handle is
  // closed. On success the caller gets a path that is no longer open here.
  handle.reset();
  if (done != text.size()) {
    *reason = "the file cannot be written";
    ::DeleteFileA(name.c_str());
    return false;
  }
  *path = name;
  return true;
}

namespace {

// Renames from over to, which lie in one directory, where another process
// holds to open (with FILE_SHARE_DELETE): a classic rename fails then,
// one with POSIX semantics (Windows 10 and later, NTFS) replaces the name
// and leaves the holders the file they have, as on POSIX.
bool replaceHeldOpen(const std::string& from, const std::string& to) {
  // Without a root directory a bare name renames within the file's own directory, so only the last
  // part of to is used: "out\a.txt" gives "a.txt".
  const std::string::size_type separator = to.find_last_of("\\/");
  const std::string name = separator == std::string::npos ? to : to.substr(separator + 1);
  // The length counts the closing null: "a.txt" gives 6. So 1 is an empty name and 0 a failed
  // conversion, and both are refused.
  const int length = ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
  if (length <= 1) return false;
  // Renaming through a handle needs DELETE access.
  KernelHandle file(::CreateFileA(from.c_str(), DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return false;
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + static_cast<std::size_t>(length) * 2);
  auto* information = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // Flags share their place with ReplaceIfExists: replace if it exists,
  // with POSIX semantics.
  const DWORD flags = 0x1 | 0x2;
  std::memcpy(information, &flags, sizeof flags);
  information->RootDirectory = nullptr;
  // Counted in bytes and without the closing null: for "a.txt" (6 - 1) * 2 = 10. The buffer has
  // room for the null as well.
  information->FileNameLength = static_cast<DWORD>((length - 1) * 2);
  ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, information->FileName, length);
  // FileRenameInfoEx, which older headers do not name.
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  return ::SetFileInformationByHandle(file.get(), kRenameInfoEx, information,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

PlaceResult hostPlaceFile(const std::string& from, const std::string& to, bool replace) {
  // MoveFileEx replaces a link itself, never what it leads to.
  if (::MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0)
    return PlaceResult::Placed;
  // Kept at once, because the calls in replaceHeldOpen would overwrite the last error.
  const DWORD error = ::GetLastError();
  if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
    return PlaceResult::Exists;
  // A target that others hold open shows up as a denied access, so only that error leads to the
  // second way. It uses just the last part of to, so from and to must lie in one directory.
  if (replace && error == ERROR_ACCESS_DENIED && replaceHeldOpen(from, to))
    return PlaceResult::Placed;
  return PlaceResult::Failed;
}
