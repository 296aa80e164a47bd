// The host operations the program relies on, and the facts that differ
// between the platforms. Everything above this header is written once;
// host-posix.cpp and host-win32.cpp provide it, and CMake picks one.
#ifndef BROVANTA_HOST_HOST_H_
#define BROVANTA_HOST_HOST_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- Platform facts ------------------------------------------------------

#ifdef _WIN32
// Backslash is the only directory separator; '/' and ':' are ordinary.
constexpr char kDirSeparator = '\\';
// Windows takes '/' for a separator too where a path is opened or listed.
constexpr const char* kDirSeparators = "\\/";
constexpr char kPathListSeparator = ';';
// A search-list element that ends in one of these needs no separator.
constexpr const char* kPathElementEndings = "\\/:";
// File specifications and option values are lower-cased; names match
// without regard to case, and so do directory texts.
constexpr bool kFoldCase = true;
// Longest path text, and longest command the interpreter accepts.
constexpr std::size_t kMaxPathLength = 260;
constexpr std::size_t kCommandLineCapacity = 8191;
constexpr const char* kCurrentDirText = ".\\";
// A ':' in a name without a directory names a drive ("c:a.eps").
constexpr bool kColonNamesADrive = true;
// cmd.exe hands wildcards on unexpanded, so a third file specification is
// a typing slip and the last one is taken.
constexpr bool kShellExpandsWildcards = false;
constexpr const char* kImageMagickFileName = "convert.exe";
constexpr const char* kGhostscriptFileName = "gswin32c.exe";
constexpr const char* kIrfanViewFileName = "i_view32.exe";
constexpr const char* kArchiverFileName = "pacomp.exe";
// Names that today's installations use, looked for only where the names
// above are found nowhere: ImageMagick 7's converter, 64-bit Ghostscript
// and 64-bit IrfanView. nullptr where the platform has no such name.
constexpr const char* kImageMagick7FileName = "magick.exe";
constexpr const char* kGhostscript64FileName = "gswin64c.exe";
constexpr const char* kIrfanView64FileName = "i_view64.exe";
#else
constexpr char kDirSeparator = '/';
constexpr const char* kDirSeparators = "/";
constexpr char kPathListSeparator = ':';
constexpr const char* kPathElementEndings = "/";
constexpr bool kFoldCase = false;
constexpr std::size_t kMaxPathLength = 4096;
constexpr std::size_t kCommandLineCapacity = 32768;
constexpr const char* kCurrentDirText = "./";
constexpr bool kColonNamesADrive = false;
// The shell replaces an unquoted wildcard by the names it matches, so more
// than two file specifications are a wildcard left unquoted.
constexpr bool kShellExpandsWildcards = true;
constexpr const char* kImageMagickFileName = "convert";
constexpr const char* kGhostscriptFileName = "gs";
constexpr const char* kIrfanViewFileName = "i_view32";
constexpr const char* kArchiverFileName = "pacomp";
constexpr const char* kImageMagick7FileName = "magick";
constexpr const char* kGhostscript64FileName = nullptr;
constexpr const char* kIrfanView64FileName = nullptr;
#endif
// The word that starts the archiver in its command, on every platform.
constexpr const char* kArchiverCommandWord = "pacomp";

// ---- Environment ---------------------------------------------------------

// Looks up an environment variable (names without regard to case on
// Windows). Returns false, leaving *value empty, when it is not set.
bool hostGetEnv(const char* name, std::string* value);

// Looks for fileName in the current directory (on POSIX: only when the
// name holds a separator, and then nowhere else), then in each element of
// the list held by the environment variable PATH (split at
// kPathListSeparator, empty elements skipped, double quotes removed, a
// separator added unless the element ends in one, candidates longer than
// kMaxPathLength passed over). A directory counts as existing. Returns the
// path of the first hit, or an empty text.
std::string hostSearchPath(const std::string& fileName);

// ---- Directory search ----------------------------------------------------

constexpr std::uint32_t kDirectoryAttribute = 0x10;
// An entry that is neither a regular file nor a directory: a FIFO, a
// device or a socket (a link counts as what it leads to).
constexpr std::uint32_t kNotAFileAttribute = 0x40;

struct FileEntry {
  std::uint32_t attributes = 0;  // kDirectoryAttribute for a directory
  std::string name;              // without directory
};

struct DirSearch;  // an open listing; owned by the caller until closed

// Starts a listing for a directory text followed by a name pattern ("*"
// any run, "?" one character; "*.*" every entry). "." and ".." are listed.
// Returns the listing and fills *first, or returns nullptr when nothing
// matches or the directory cannot be read. In the latter case, when
// readError is given, it receives the reason (permission, I/O error); it is
// left empty when the directory exists and nothing matches, and when the
// directory does not exist. POSIX lists in byte order of the names and
// matches case exactly; the directory bit follows links.
DirSearch* hostFindFirst(const std::string& pattern, FileEntry* first,
                         std::string* readError = nullptr);
// Fills *next with the following entry; false at the end (or on failure).
bool hostFindNext(DirSearch* search, FileEntry* next);
// Releases the listing. Accepts nullptr.
void hostFindClose(DirSearch* search);

// Closes a listing when it goes out of scope.
class DirSearchHolder {
 public:
  explicit DirSearchHolder(DirSearch* search) : search_(search) {}
  ~DirSearchHolder() { hostFindClose(search_); }
  DirSearchHolder(const DirSearchHolder&) = delete;
  DirSearchHolder& operator=(const DirSearchHolder&) = delete;
  DirSearch* get() const { return search_; }
  explicit operator bool() const { return search_ != nullptr; }

 private:
  DirSearch* search_;
};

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

// ---- Directories and files -----------------------------------------------

enum class MakeDirectoryResult { Created, AlreadyExists, PathNotFound, OtherFailure };

// Creates one directory level; a trailing separator is accepted.
MakeDirectoryResult hostMakeDirectory(const std::string& path);

// Renames a file, replacing an existing target. Returns true on success.
bool hostRenameFile(const std::string& from, const std::string& to);

// Removes a file (never a directory). Returns true on success.
bool hostRemoveFile(const std::string& path);

// True when path names a regular file, links followed, that holds no byte;
// false for anything else and for what cannot be examined.
bool hostIsEmptyFile(const std::string& path);

// ---- Reading input files --------------------------------------------------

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
// Reads up to size bytes from offset on into buffer. Returns the number
// read, fewer than size only at the end of the file or on a read error.
std::size_t hostReadInputFile(InputFile* file, std::uint64_t offset, void* buffer,
                              std::size_t size);
// The size of the file in bytes as it was opened.
std::uint64_t hostInputFileSize(const InputFile* file);
// Closes the file. Accepts nullptr.
void hostCloseInputFile(InputFile* file);

// Closes an input file when it goes out of scope.
class InputFileHolder {
 public:
  explicit InputFileHolder(InputFile* file) : file_(file) {}
  ~InputFileHolder() { hostCloseInputFile(file_); }
  InputFileHolder(const InputFileHolder&) = delete;
  InputFileHolder& operator=(const InputFileHolder&) = delete;
  InputFile* get() const { return file_; }

 private:
  InputFile* file_;
};

// ---- Registry (read only) ------------------------------------------------

enum class RegistryHive { LocalMachine, ClassesRoot };
// Which view of the registry a key is opened in on 64-bit Windows:
// the program's own (Default), or explicitly the 32-bit or the 64-bit one
// (KEY_WOW64_32KEY, KEY_WOW64_64KEY), where installers of the other width
// record themselves.
enum class RegistryView { Default, Only32Bit, Only64Bit };
struct RegistryKey;  // an open key; owned by the caller until closed

constexpr long kRegistryNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS

// Opens hive\keyPath for reading in the given view. Returns nullptr when
// it cannot be opened (always on POSIX, which has no registry).
RegistryKey* hostRegistryOpen(RegistryHive hive, const std::string& keyPath,
                              RegistryView view = RegistryView::Default);
// Opens a subkey of an open key for reading, in the key's view; nullptr
// when it cannot.
RegistryKey* hostRegistryOpenSubkey(RegistryKey* key, const std::string& name);
// Reads the name of the subkey at index (names of up to 512 characters).
// Returns 0 and fills *name, kRegistryNoMoreItems past the last subkey, or
// another non-zero host error for an index that cannot be read.
long hostRegistryEnumSubkey(RegistryKey* key, std::uint32_t index, std::string* name);
// Reads the value called valueName (nullptr: the key's default value) as
// text into *value, with room for capacity bytes including the terminator.
// Returns false, leaving *value unchanged, when it cannot be read or does
// not fit.
bool hostRegistryQueryText(RegistryKey* key, const char* valueName, std::size_t capacity,
                           std::string* value);
// Closes a key. Accepts nullptr.
void hostRegistryClose(RegistryKey* key);

// Closes a key when it goes out of scope.
class RegistryKeyHolder {
 public:
  explicit RegistryKeyHolder(RegistryKey* key) : key_(key) {}
  ~RegistryKeyHolder() { hostRegistryClose(key_); }
  RegistryKeyHolder(const RegistryKeyHolder&) = delete;
  RegistryKeyHolder& operator=(const RegistryKeyHolder&) = delete;
  RegistryKey* get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  RegistryKey* key_;
};

// ---- Running commands ----------------------------------------------------

// True when text, put between double quotes in a command that
// hostRunCommand runs, reaches the program unchanged inside one argument:
// it holds no double quote and does not end in a backslash (which would
// escape the closing quote). On Windows cmd.exe also replaces %NAME% by
// the value of NAME even between double quotes, so a text holding %NAME%
// (or %NAME:...%) where NAME is set, is one of cmd's own variables such as
// CD or RANDOM, or begins with "=" as cmd's hidden ones do, cannot be
// carried either.
bool hostCanBeQuoted(const std::string& text);

// The text to hand to hostRunCommand so that the command interpreter
// passes commandText on to the program as it stands. On Windows cmd.exe
// reads the text's own double quotes, not the program's rules: each one
// toggles its quote state, so a handed-on argument holding one leaves
// what follows outside cmd's quotes, where & | < > ^ ( ) would act. Each
// of those that stands outside cmd's quote state gets a caret, which cmd
// removes. What a caret cannot protect makes it return false with
// *problem set to the reason: %NAME% that cmd would replace anywhere in
// the text (the checks of hostCanBeQuoted), or a line break, at which cmd
// ends the command. POSIX: the text unchanged, always true.
bool hostInterpreterText(const std::string& commandText, std::string* interpreterText,
                         std::string* problem);

// Exit status reported when the command interpreter itself cannot be
// started; a POSIX program that is killed by signal N reports 128 + N.
constexpr int kCannotStartStatus = -1;
// Reported when a request to stop the program (SIGTERM, SIGINT or SIGHUP on
// POSIX, Ctrl-C or Ctrl-Break on Windows) came while the command ran. The
// converter has been ended too; the caller treats its file as failed and
// ends the run.
constexpr int kInterruptedStatus = -2;

// Runs commandText through the command interpreter and waits for it:
// "COMSPEC" /c commandText when COMSPEC is set; otherwise cmd.exe found
// along PATH on Windows, and on POSIX the built-in interpreter of
// runWithoutShell. Standard output is flushed first. Returns the exit
// status; non-zero whenever the command could not be run, and then *error
// says why in one sentence without a full stop (empty otherwise); and
// kInterruptedStatus as above. No converter outlives the program: on POSIX
// the command runs in a process group of its own, which gets the stop
// request passed on; on Windows it runs in a job that ends with the
// program.
int hostRunCommand(const std::string& commandText, std::string* error);

// Most bytes of a program's standard output that hostCaptureOutput keeps;
// the rest is read and dropped, so the program never blocks on it.
constexpr std::size_t kCaptureCapacity = 1 << 20;

// Runs program (a path; a bare name is looked for as the host starts
// programs) with arguments, none holding a double quote, directly and not
// through the interpreter. Its standard input is empty and its error
// output discarded; its standard output is collected into *output (at most
// kCaptureCapacity bytes). Returns true once it has ended with status 0;
// false, with *error a short reason ("cannot be started: ...", "ended
// with status N"), otherwise. Prints nothing.
bool hostCaptureOutput(const std::string& program, const std::vector<std::string>& arguments,
                       std::string* output, std::string* error);

// ---- Running commands side by side ---------------------------------------

#ifdef _WIN32
// One wait takes at most 64 handles: one per command and the stop event.
constexpr int kMaxCommandsAtOnce = 63;
#else
constexpr int kMaxCommandsAtOnce = 256;
#endif

// The number of processors this process may run on; at least 1.
int hostProcessorCount();

// From the first call on, a request to stop the program (SIGTERM, SIGINT
// or SIGHUP on POSIX; Ctrl-C or Ctrl-Break on Windows) no longer ends it at
// once: it is noted, the wait below returns, and the caller ends its
// commands and the run. A signal that the program was started with ignored
// stays ignored.
void hostCatchStopRequests();
// True once a stop request has been noted, here or by hostRunCommand,
// which then returned kInterruptedStatus.
bool hostStopRequested();

struct StartedCommand;  // a command started without waiting; owned by the caller

// Starts commandText as hostRunCommand would run it, without waiting, in a
// process group (Windows: a job) of its own, with its standard output and
// standard error going to pipes that hostWaitForCommands reads. Returns
// nullptr when it cannot be started; *status then holds the status
// hostRunCommand would give and *error why, in one sentence without a full
// stop.
StartedCommand* hostStartCommand(const std::string& commandText, int* status, std::string* error);

// Waits until one of the count commands (at most kMaxCommandsAtOnce) has
// output not yet taken or has ended, or a stop request is noted while one
// of them has not been stopped (hostStopCommand). Reads at
// most a bounded amount per command and call, so held output stays small.
void hostWaitForCommands(StartedCommand* const* commands, int count);

// Appends what command wrote since the last call to *standardOutput and
// *standardError.
void hostTakeCommandOutput(StartedCommand* command, std::string* standardOutput,
                           std::string* standardError);

// True once command has ended and everything it wrote has been read;
// *status then holds its exit status as hostRunCommand reports it.
bool hostCommandEnded(StartedCommand* command, int* status);

// Ends command with everything it started. POSIX: the stop request noted
// (SIGTERM when none) goes to its process group, and the group is killed
// when it has not ended a few seconds later. Windows: its job is ended.
void hostStopCommand(StartedCommand* command);

// Releases command. One still running is killed and waited for first.
void hostReleaseCommand(StartedCommand* command);

// Writes size bytes to stream (stdout or stderr) as they are, flushed: on
// Windows without the text mode's line-end translation, as a converter's
// output carries its own line ends.
void hostWriteBytes(std::FILE* stream, const char* data, std::size_t size);

// A temporary file open for reading and writing, removed when closed (at
// the latest when the process ends); nullptr when none can be made.
std::FILE* hostOpenTemporaryFile();

// ---- Process end -----------------------------------------------------------

// Flushes standard output and ends the process with the given status.
[[noreturn]] void hostExit(int status);

#endif  // BROVANTA_HOST_HOST_H_
