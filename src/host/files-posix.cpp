// SPDX-License-Identifier: Apache-2.0
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

bool hostRenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool hostRemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool hostIsEmptyFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool hostIsMissing(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool hostModificationTime(const std::string& path, FileTime* time) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  time->nanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

namespace {

void fillFacts(const struct stat& st, FileFacts* facts) {
  facts->size = static_cast<std::uint64_t>(st.st_size);
  facts->modified.nanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  facts->identity.volume = static_cast<std::uint64_t>(st.st_dev);
  facts->identity.index = static_cast<std::uint64_t>(st.st_ino);
  facts->regular = S_ISREG(st.st_mode);
}

}  // namespace

// A held directory keeps no descriptor: a run may hold one for each of
// thousands of files waiting for their group. Each use opens its path
// anew, never through a link, and goes on only when what it opened is the
// directory made (its device and inode); every step then goes through
// that descriptor.
struct OpenDirectory {
  int descriptor;    // -1 for a held directory
  std::string path;  // held directories only: the path it was held by
  dev_t device = 0;  // held directories only: the directory made
  ino_t inode = 0;
};

OpenDirectory* hostOpenDirectory(const std::string& directory) {
  const int descriptor =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return descriptor < 0 ? nullptr : new OpenDirectory{descriptor, std::string(), 0, 0};
}

void hostCloseDirectory(OpenDirectory* directory) {
  if (directory == nullptr) return;
  if (directory->descriptor >= 0) ::close(directory->descriptor);
  delete directory;
}

bool hostFileFactsIn(OpenDirectory* directory, const std::string& name, FileFacts* facts) {
  struct stat st;
  if (name.empty() || ::fstatat(directory->descriptor, name.c_str(), &st, 0) != 0) return false;
  fillFacts(st, facts);
  return true;
}

namespace {

// A name of one entry: joined to a directory it names nothing else.
bool isEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string withoutTrailingSeparators(const std::string& directory) {
  std::string path = directory.empty() ? std::string(".") : directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The directory at path itself, of this user's own, held; nullptr for
// anything else.
OpenDirectory* holdOwnDirectory(const std::string& path) {
  const int descriptor =
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return nullptr;
  struct stat st;
  const bool own = ::fstat(descriptor, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  ::close(descriptor);
  return own ? new OpenDirectory{-1, path, st.st_dev, st.st_ino} : nullptr;
}

// A descriptor of directory for one use: its own for an open one; for a
// held one, its path opened anew when that is still the directory held,
// else -1. Closed when the use ends.
class DescriptorUse {
 public:
  explicit DescriptorUse(const OpenDirectory* directory) {
    if (directory->descriptor >= 0) {
      descriptor_ = directory->descriptor;
      return;
    }
    const int opened =
        ::open(directory->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) return;
    struct stat st;
    if (::fstat(opened, &st) != 0 || st.st_dev != directory->device ||
        st.st_ino != directory->inode) {
      ::close(opened);
      return;
    }
    descriptor_ = opened;
    owned_ = true;
  }
  ~DescriptorUse() {
    if (owned_) ::close(descriptor_);
  }
  DescriptorUse(const DescriptorUse&) = delete;
  DescriptorUse& operator=(const DescriptorUse&) = delete;
  int get() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
  bool owned_ = false;
};

}  // namespace

OpenDirectory* hostMakeHeldDirectory(const std::string& directory, MakeDirectoryResult* made) {
  const std::string path = withoutTrailingSeparators(directory);
  // For this user alone: nobody else can put an entry into it.
  if (::mkdir(path.c_str(), 0700) != 0) {
    *made = errno == EEXIST                       ? MakeDirectoryResult::AlreadyExists
            : errno == ENOENT || errno == ENOTDIR ? MakeDirectoryResult::PathNotFound
                                                  : MakeDirectoryResult::OtherFailure;
    return nullptr;
  }
  *made = MakeDirectoryResult::Created;
  // What is at the name by the time it is opened must be the directory
  // just made: this user's, and empty. Anything else is left as it is.
  OpenDirectory* held = holdOwnDirectory(path);
  std::vector<std::string> names;
  if (held != nullptr && (!hostListDirectoryIn(held, &names) || !names.empty())) {
    hostCloseDirectory(held);
    held = nullptr;
  }
  if (held == nullptr) *made = MakeDirectoryResult::OtherFailure;
  return held;
}

OpenDirectory* hostHoldDirectory(const std::string& directory) {
  return holdOwnDirectory(withoutTrailingSeparators(directory));
}

bool hostIsStillAtItsPath(OpenDirectory* directory) {
  return !directory->path.empty() && static_cast<bool>(DescriptorUse(directory));
}

bool hostRemoveHeldDirectory(OpenDirectory* directory) {
  return hostIsStillAtItsPath(directory) && ::rmdir(directory->path.c_str()) == 0;
}

EntryFacts hostEntryFactsIn(OpenDirectory* directory, const std::string& name) {
  EntryFacts facts;
  facts.type = EntryType::Unknown;
  const DescriptorUse use(directory);
  struct stat st;
  if (!isEntryName(name) || !use) return facts;
  if (::fstatat(use.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) facts.type = EntryType::Missing;
    return facts;
  }
  facts.type = S_ISREG(st.st_mode)   ? EntryType::RegularFile
               : S_ISDIR(st.st_mode) ? EntryType::Directory
               : S_ISLNK(st.st_mode) ? EntryType::SymbolicLink
                                     : EntryType::Other;
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.identity.volume = static_cast<std::uint64_t>(st.st_dev);
  facts.identity.index = static_cast<std::uint64_t>(st.st_ino);
  return facts;
}

bool hostListDirectoryIn(OpenDirectory* directory, std::vector<std::string>* names) {
  names->clear();
  const DescriptorUse use(directory);
  // A copy of the descriptor: closing the listing closes it, not the one used.
  const int copy = use ? ::fcntl(use.get(), F_DUPFD_CLOEXEC, 0) : -1;
  if (copy < 0) return false;
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return false;
  }
  // The copy shares its position with the descriptor it copies.
  ::rewinddir(listing);
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const bool complete = errno == 0;
  ::closedir(listing);
  return complete;
}

bool hostWriteNewFileIn(OpenDirectory* directory, const std::string& name,
                        const std::string& text) {
  const DescriptorUse use(directory);
  if (!isEntryName(name) || !use) return false;
  const int descriptor =
      ::openat(use.get(), name.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  const bool written = ::close(descriptor) == 0 && done == text.size();
  // Made new above: it is this call's own to take back.
  if (!written) ::unlinkat(use.get(), name.c_str(), 0);
  return written;
}

bool hostReadFileIn(OpenDirectory* directory, const std::string& name, std::size_t limit,
                    std::string* text) {
  const DescriptorUse use(directory);
  if (!isEntryName(name) || !use) return false;
  const int descriptor =
      ::openat(use.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat st;
  bool read = ::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) <= limit;
  if (read) {
    text->assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text->size()) {
      const ssize_t got =
          ::pread(descriptor, &(*text)[done], text->size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    read = done == text->size();
  }
  ::close(descriptor);
  return read;
}

bool hostRemoveFileIn(OpenDirectory* directory, const std::string& name) {
  const DescriptorUse use(directory);
  return isEntryName(name) && use && ::unlinkat(use.get(), name.c_str(), 0) == 0;
}

bool hostMoveEntry(OpenDirectory* from, const std::string& fromName, OpenDirectory* to,
                   const std::string& toName) {
  const DescriptorUse source(from);
  const DescriptorUse target(to);
  if (!isEntryName(fromName) || !isEntryName(toName) || !source || !target) return false;
#ifdef RENAME_NOREPLACE
  if (::renameat2(source.get(), fromName.c_str(), target.get(), toName.c_str(), RENAME_NOREPLACE) ==
      0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A second name first: it is refused where the target name is taken.
  if (::linkat(source.get(), fromName.c_str(), target.get(), toName.c_str(), 0) == 0) {
    ::unlinkat(source.get(), fromName.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st;
  if (::fstatat(target.get(), toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return false;
  }
  return ::renameat(source.get(), fromName.c_str(), target.get(), toName.c_str()) == 0;
}

bool hostFileFacts(const std::string& path, FileFacts* facts) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  fillFacts(st, facts);
  return true;
}

struct InputFile {
  int descriptor;
  std::uint64_t size;
};

OpenInputResult hostOpenInputFile(const std::string& path, InputFile** file) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return OpenInputResult::CannotOpen;
  struct stat st;
  if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(descriptor);
    return OpenInputResult::NotARegularFile;
  }
  // Reads of a regular file never wait, so O_NONBLOCK may stay: two calls
  // a file saved on a rerun over thousands of inputs.
  *file = new InputFile{descriptor, static_cast<std::uint64_t>(st.st_size)};
  return OpenInputResult::Opened;
}

std::size_t hostReadInputFile(InputFile* file, std::uint64_t offset, void* buffer,
                              std::size_t size) {
  std::size_t done = 0;
  // Never past the size it had when opened: no call to learn of the end.
  while (done < size && offset + done < file->size) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t got = ::pread(file->descriptor, static_cast<char*>(buffer) + done, size - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::uint64_t hostInputFileSize(const InputFile* file) { return file->size; }

void hostCloseInputFile(InputFile* file) {
  if (file == nullptr) return;
  ::close(file->descriptor);
  delete file;
}
std::FILE* hostOpenOutputFile(const std::string& path, std::string* reason) {
  // fopen gives a descriptor that the converters started later inherit.
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    ::close(descriptor);
  }
  return file;
}

std::vector<std::string> hostTemporaryDirectories() {
  std::vector<std::string> directories;
  const char* value = std::getenv("TMPDIR");
  if (value != nullptr && value[0] == '/') {
    directories.emplace_back(value);
    if (directories.back().back() != '/') directories.back() += '/';
  }
  if (directories.empty() || directories.front() != "/tmp/") directories.emplace_back("/tmp/");
  return directories;
}

bool hostCanMakeEntriesIn(const std::string& directory) {
  const char* path = directory.empty() ? "." : directory.c_str();
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

std::FILE* hostOpenTemporaryFile(const std::string& spareDirectory) {
  std::vector<std::string> directories = hostTemporaryDirectories();
  if (!spareDirectory.empty()) directories.push_back(spareDirectory);
  for (const std::string& directory : directories) {
    std::string name = directory + ".brovanta-XXXXXX";
    // Not inherited: a converter started later would hold it open.
    const int descriptor = ::mkostemp(&name[0], O_CLOEXEC);
    if (descriptor < 0) continue;
    ::unlink(name.c_str());
    std::FILE* file = ::fdopen(descriptor, "w+b");
    if (file != nullptr) return file;
    const int error = errno;
    ::close(descriptor);
    errno = error;
  }
  return nullptr;
}

bool hostMakeSymbolicLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool hostMakeHardLink(const std::string& target, const std::string& link) {
  return ::link(target.c_str(), link.c_str()) == 0;
}

bool hostAbsolutePath(const std::string& path, std::string* absolute) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  *absolute = resolved;
  std::free(resolved);
  return true;
}

bool hostReadSymbolicLink(const std::string& path, std::string* target, bool* own) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  const ssize_t length = ::readlink(path.c_str(), &text[0], text.size());
  // A link changed since it was examined is no link to judge.
  if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) return false;
  text.resize(static_cast<std::size_t>(length));
  const std::string::size_type separator = path.rfind('/');
  *target = text[0] == '/' || separator == std::string::npos ? text
                                                             : path.substr(0, separator + 1) + text;
  *own = st.st_uid == ::geteuid();
  return true;
}

struct SharedFile {
  int descriptor;
};

OpenSharedResult hostOpenSharedFile(const std::string& path, bool forAdding, SharedFile** file,
                                    std::string* reason) {
  // O_NOFOLLOW: a link of that name, which anyone who may write in the
  // directory can make, never leads a read or a line into another file.
  // O_NONBLOCK: a FIFO of that name would wait for a writer.
  const int flags =
      (forAdding ? O_RDWR | O_APPEND : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int descriptor = ::open(path.c_str(), flags);
  if (descriptor < 0) {
    const int error = errno;
    struct stat st;
    if (error == ENOENT || error == ENOTDIR) return OpenSharedResult::Missing;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return OpenSharedResult::Link;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return OpenSharedResult::NotARegularFile;
    *reason = std::strerror(error);
    return OpenSharedResult::CannotOpen;
  }
  struct stat st;
  if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(descriptor);
    return OpenSharedResult::NotARegularFile;
  }
  *file = new SharedFile{descriptor};
  return OpenSharedResult::Opened;
}

void hostCloseSharedFile(SharedFile* file) {
  if (file == nullptr) return;
  ::close(file->descriptor);
  delete file;
}

bool hostLockSharedFile(SharedFile* file) {
  for (;;) {
    if (::flock(file->descriptor, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool hostSharedFileFacts(SharedFile* file, FileFacts* facts, std::uint64_t* names) {
  struct stat st;
  if (::fstat(file->descriptor, &st) != 0) return false;
  fillFacts(st, facts);
  *names = static_cast<std::uint64_t>(st.st_nlink);
  return true;
}

bool hostSharedFileIsNamed(SharedFile* file, const std::string& path) {
  struct stat held;
  struct stat named;
  return ::fstat(file->descriptor, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool hostReadSharedFile(SharedFile* file, std::uint64_t mostBytes, std::string* text) {
  struct stat st;
  if (::fstat(file->descriptor, &st) != 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > mostBytes) return false;
  text->resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < text->size()) {
    const ssize_t got =
        ::pread(file->descriptor, &(*text)[done], text->size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // Shorter than it was: another process cut it; what is there is read.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  text->resize(done);
  return true;
}

bool hostAddToSharedFile(SharedFile* file, const std::string& text, std::string* reason) {
  std::string chunk = text;
  struct stat st;
  char last = '\n';
  if (::fstat(file->descriptor, &st) == 0 && st.st_size > 0 &&
      ::pread(file->descriptor, &last, 1, st.st_size - 1) == 1 && last != '\n') {
    chunk.insert(0, 1, '\n');
  }
  const ssize_t written = ::write(file->descriptor, chunk.data(), chunk.size());
  if (written != static_cast<ssize_t>(chunk.size())) {
    *reason = written < 0 ? std::strerror(errno) : "the disk may be full";
    return false;
  }
  return true;
}

bool hostWriteNewFile(const std::string& pathPrefix, const std::string& text, std::string* path,
                      std::string* reason) {
  // O_CREAT | O_EXCL never follows a link and never opens a file that was
  // there; the tail is tried anew while another entry has it. 0666 under
  // the user's umask, as any file the program writes.
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                             (static_cast<std::uint64_t>(::getpid()) << 32) ^
                             static_cast<std::uint64_t>(now.tv_sec);
  int descriptor = -1;
  std::string name;
  for (std::uint64_t attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "%016llx",
                  static_cast<unsigned long long>(seed + attempt * 0x9E3779B97F4A7C15ULL));
    name = pathPrefix + tail;
    descriptor =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  int error = 0;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error != 0) {
    *reason = std::strerror(error);
    ::unlink(name.c_str());
    return false;
  }
  *path = name;
  return true;
}

PlaceResult hostPlaceFile(const std::string& from, const std::string& to, bool replace) {
  if (replace)
    return std::rename(from.c_str(), to.c_str()) == 0 ? PlaceResult::Placed : PlaceResult::Failed;
  // A second name that fails when to is taken, then the first removed.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return PlaceResult::Placed;
  }
  if (errno == EEXIST) return PlaceResult::Exists;
  // A file system without hard links: a rename that never replaces.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return PlaceResult::Placed;
  return errno == EEXIST ? PlaceResult::Exists : PlaceResult::Failed;
}
