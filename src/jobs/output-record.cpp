// SPDX-License-Identifier: Apache-2.0
#include "jobs/output-record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/ascii-case.h"
#include "core/path-naming.h"
#include "core/text-digest.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"

namespace {

constexpr const char* kHeader = "brovanta-record\t2";
// The first version's, whose lines knew an input by its file name alone.
constexpr const char* kFirstHeader = "brovanta-record\t1";
// A rewrite or a line that finds the record's name given to a new file
// each time it has the lock tries this often: only runs rewriting it
// without end could make it give up.
constexpr int kMostAttempts = 100;
// Keys of unplaced conversions begin with this byte, which no name holds,
// so that they never meet the keys of placed ones.
constexpr char kUnplacedMark = '\0';
// A record larger than this is no record of this program's: one line a
// conversion of a directory.
constexpr std::uint64_t kMostRecordBytes = 256ULL << 20;

std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// False for an escape the writer never makes.
bool unescaped(std::string_view text, std::string* out) {
  // Most fields hold no escape.
  if (text.find('\\') == std::string_view::npos) {
    out->assign(text);
    return true;
  }
  out->clear();
  for (std::string_view::size_type i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        *out += '\\';
        break;
      case 't':
        *out += '\t';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// Splits line at its tabs into *parts, which keep pointing into line.
void splitFields(std::string_view line, std::vector<std::string_view>* parts) {
  parts->clear();
  std::string_view::size_type start = 0;
  for (;;) {
    const std::string_view::size_type tab = line.find('\t', start);
    parts->push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return;
    start = tab + 1;
  }
}

bool readUnsigned(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  // Below this, ten times a number and a digit more cannot overflow.
  constexpr std::uint64_t kSafe = (UINT64_MAX - 9) / 10;
  std::uint64_t number = 0;
  for (char c : text) {
    if (!isAsciiDigit(c) || number > kSafe) return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = number;
  return true;
}

bool readSigned(std::string_view text, std::int64_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  std::uint64_t magnitude = 0;
  if (!readUnsigned(negative ? text.substr(1) : text, &magnitude) ||
      magnitude > static_cast<std::uint64_t>(INT64_MAX)) {
    return false;
  }
  *value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// A name of a file of the record's own directory: a line that names
// anything else ("../x", a device) is no line of the program's, and would
// lead a removal out of the directory.
bool isPlainName(const std::string& name) {
  return hostClassifyListedName(name) == ListedName::Usable;
}

// The file name at the end of key.
std::string_view lastLevel(std::string_view key) {
  const std::string_view::size_type slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

// A key ends with a plain file name (an unplaced one is one).
bool isInputKey(const RecordedConversion& conversion) {
  const std::string_view name = lastLevel(conversion.input);
  return (conversion.inputPlaced || name.size() == conversion.input.size()) &&
         isPlainName(std::string(name));
}

// Reads the fields of a conversion line (its tag and check taken off).
bool readConversion(const std::vector<std::string_view>& parts, RecordedConversion* conversion) {
  if (parts.size() < 10) return false;
  std::uint64_t count = 0;
  if (!unescaped(parts[1], &conversion->input) || !isInputKey(*conversion) ||
      !readUnsigned(parts[2], &conversion->inputSize) ||
      !readSigned(parts[3], &conversion->inputModified.nanoseconds) ||
      !unescaped(parts[7], &conversion->handedOn) || !readUnsigned(parts[9], &count) ||
      parts.size() != 10 + 3 * count) {
    return false;
  }
  conversion->inputIdentityKnown = parts[4] != "-" || parts[5] != "-";
  if (conversion->inputIdentityKnown &&
      (!readUnsigned(parts[4], &conversion->inputIdentity.volume) ||
       !readUnsigned(parts[5], &conversion->inputIdentity.index))) {
    return false;
  }
  conversion->recipe.assign(parts[6]);
  if (parts[8] != "-") {
    std::int64_t pages = 0;
    if (!readSigned(parts[8], &pages) || pages < -1000000000LL || pages > 1000000000LL)
      return false;
    conversion->pageCount = static_cast<int>(pages);
  }
  conversion->files.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    RecordedFile file;
    const std::size_t at = 10 + 3 * static_cast<std::size_t>(i);
    if (!unescaped(parts[at], &file.name) || !isPlainName(file.name) ||
        !readUnsigned(parts[at + 1], &file.size) ||
        !readSigned(parts[at + 2], &file.modified.nanoseconds)) {
      return false;
    }
    conversion->files.push_back(std::move(file));
  }
  return true;
}

std::string withCheck(const std::string& body) { return body + "\t" + textDigest(body) + "\n"; }

}  // namespace

bool isRecordName(const std::string& name) {
  // Asked for every listed file: most names are not even near.
  if (name.size() < std::char_traits<char>::length(kRecordName) || name[0] != '.') return false;
  const std::string key = nameKey(name);
  return key == nameKey(kRecordName) ||
         key.compare(0, std::strlen(kNextRecordName), nameKey(kNextRecordName)) == 0;
}

void RecordedConversion::setInput(const std::string& key, const FileFacts& facts) {
  input = key;
  inputPlaced = true;
  inputSize = facts.size;
  inputModified = facts.modified;
  inputIdentityKnown = true;
  inputIdentity = facts.identity;
}

bool RecordedConversion::sameInput(const FileFacts& facts) const {
  return facts.regular && facts.size == inputSize &&
         facts.modified.nanoseconds == inputModified.nanoseconds &&
         (!inputIdentityKnown || facts.identity == inputIdentity);
}

bool unchangedSinceRecorded(const std::string& directory, const RecordedFile& file,
                            OpenDirectory* open) {
  FileFacts facts;
  const bool found = open != nullptr ? hostFileFactsIn(open, file.name, &facts)
                                     : hostFileFacts(directory + file.name, &facts);
  return found && facts.regular && facts.size == file.size &&
         facts.modified.nanoseconds == file.modified.nanoseconds;
}

std::string recordLine(const RecordedConversion& conversion) {
  std::string body = std::string(conversion.inputPlaced ? "conversion\t" : "unplaced\t") +
                     escaped(conversion.input) + "\t" + std::to_string(conversion.inputSize) +
                     "\t" + std::to_string(conversion.inputModified.nanoseconds) + "\t";
  if (conversion.inputIdentityKnown) {
    body += std::to_string(conversion.inputIdentity.volume) + "\t" +
            std::to_string(conversion.inputIdentity.index);
  } else {
    body += "-\t-";
  }
  body += "\t" + conversion.recipe + "\t" + escaped(conversion.handedOn) + "\t" +
          (conversion.pageCount ? std::to_string(*conversion.pageCount) : std::string("-")) + "\t" +
          std::to_string(conversion.files.size());
  for (const RecordedFile& file : conversion.files) {
    body += "\t" + escaped(file.name) + "\t" + std::to_string(file.size) + "\t" +
            std::to_string(file.modified.nanoseconds);
  }
  return withCheck(body);
}

namespace {

// Writes text as a new file beside the record at path, never through a
// link, and gives it the record's name: replacing whatever has it, or
// only where nothing has. held: the record as this run holds it locked,
// or nullptr.
PlaceResult placeNewRecord(const std::string& path, const std::string& text, bool replace,
                           std::string* reason, SharedFileHolder* held = nullptr) {
  std::string next;
  if (!hostWriteNewFile(path + "-next-", text, &next, reason)) return PlaceResult::Failed;
  PlaceResult placed = hostPlaceFile(next, path, replace);
  // Windows without renames of POSIX semantics (before Windows 10, on FAT,
  // under Wine) gives no name to another file while a process holds it
  // open, this one included: the record is let go first. A line another
  // run adds in that moment is lost, which leaves only its files
  // unrecorded, never taken for another input's.
  if (placed == PlaceResult::Failed && held != nullptr && *held) {
    held->reset();
    placed = hostPlaceFile(next, path, replace);
  }
  if (placed != PlaceResult::Placed) hostRemoveFile(next);
  if (placed == PlaceResult::Failed) *reason = "it cannot be put in place";
  return placed;
}

}  // namespace

bool appendToRecord(const std::string& path, const RecordedConversion& conversion,
                    std::string* reason, bool gone) {
  const std::string line =
      gone ? withCheck("gone\t" + escaped(conversion.input)) : recordLine(conversion);
  const std::string begun = std::string(kHeader) + "\n" + line;
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    SharedFile* opened = nullptr;
    switch (hostOpenSharedFile(path, true, &opened, reason)) {
      case OpenSharedResult::Opened:
        break;
      case OpenSharedResult::Missing:
        // Made whole with its first line; a run that made it meanwhile
        // wins, and the line is added to that one.
        switch (placeNewRecord(path, begun, false, reason)) {
          case PlaceResult::Placed:
            return true;
          case PlaceResult::Exists:
            continue;
          case PlaceResult::Failed:
            return false;
        }
        continue;
      case OpenSharedResult::Link:
        *reason = "it is a link";
        return false;
      case OpenSharedResult::NotARegularFile:
        *reason = "it is not a file";
        return false;
      case OpenSharedResult::CannotOpen:
        return false;
    }
    SharedFileHolder file(opened);
    if (!hostLockSharedFile(opened)) {
      *reason = "it cannot be locked";
      return false;
    }
    // Rewritten whole by another run since it was opened: the line goes
    // into the file that has the name now.
    if (!hostSharedFileIsNamed(opened, path)) continue;
    FileFacts facts;
    std::uint64_t names = 1;
    if (!hostSharedFileFacts(opened, &facts, &names)) {
      *reason = "it cannot be examined";
      return false;
    }
    if (names > 1) {
      // A copy that shares it (cp -al) keeps its lines as they are.
      std::string text;
      if (!hostReadSharedFile(opened, kMostRecordBytes, &text)) {
        *reason = "it cannot be read";
        return false;
      }
      text = text.empty() ? begun : text + (text.back() == '\n' ? "" : "\n") + line;
      return placeNewRecord(path, text, true, reason, &file) == PlaceResult::Placed;
    }
    // A record another run made empty (an earlier version did) begins
    // with its header.
    return hostAddToSharedFile(opened, facts.size == 0 ? begun : line, reason);
  }
  *reason = "it is rewritten again and again by other runs";
  return false;
}

OutputRecord::OutputRecord(std::string inputDirectory, std::string directory, OrderedOutput& output,
                           Use use)
    : inputDirectory_(std::move(inputDirectory)),
      directory_(std::move(directory)),
      path_(directory_ + kRecordName),
      output_(output),
      use_(use) {}

bool OutputRecord::writable() {
  read();
  return writable_;
}

namespace {

using NameIndex = std::vector<std::pair<std::string_view, std::size_t>>;

bool keyBefore(const std::pair<std::string_view, std::size_t>& entry, std::string_view key) {
  return entry.first < key;
}

// Where index holds key, or nullptr.
const std::size_t* lookUp(const NameIndex& index, std::string_view key) {
  const auto at = std::lower_bound(index.begin(), index.end(), key, keyBefore);
  return at != index.end() && at->first == key ? &at->second : nullptr;
}

// Sorts entries by key and keeps, of those of one key, the last in line
// order (the largest number).
void keepLatest(NameIndex* entries) {
  // A record is mostly in the order of names already: the batch lists
  // its inputs so, and their outputs follow their names.
  if (!std::is_sorted(entries->begin(), entries->end()))
    std::sort(entries->begin(), entries->end());
  auto kept = entries->begin();
  for (auto at = entries->begin(); at != entries->end(); ++at) {
    if (std::next(at) != entries->end() && std::next(at)->first == at->first) continue;
    *kept++ = *at;
  }
  entries->erase(kept, entries->end());
}

bool isSeparator(char c) { return std::strchr(kDirSeparators, c) != nullptr; }

// The root of path: "/" on POSIX; on Windows a drive ("C:\") or a share
// ("\\server\share\"); empty for a relative path.
std::string rootOf(const std::string& path) {
  if (kDirSeparator == '/') return !path.empty() && path[0] == '/' ? std::string("/") : "";
  if (path.size() >= 2 && path[1] == ':')
    return path.substr(0, path.size() > 2 && isSeparator(path[2]) ? 3 : 2);
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    std::string::size_type end = 2;
    for (int part = 0; part < 2 && end < path.size(); ++part) {
      while (end < path.size() && !isSeparator(path[end])) ++end;
      if (end < path.size()) ++end;
    }
    return path.substr(0, end);
  }
  return !path.empty() && isSeparator(path[0]) ? path.substr(0, 1) : "";
}

// The levels of path after its root, without empty ones.
std::vector<std::string> levelsOf(const std::string& path, std::size_t rootLength) {
  std::vector<std::string> levels;
  std::string level;
  for (std::size_t i = rootLength; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i])) {
      if (!level.empty()) levels.push_back(level);
      level.clear();
    } else {
      level += path[i];
    }
  }
  return levels;
}

std::string withSlashes(std::string text) {
  std::replace_if(text.begin(), text.end(), isSeparator, '/');
  return text;
}

// The directory text of the way from the absolute directory from to the
// absolute directory to, with "/" between levels ("../in/", or empty for
// one directory); to itself where they lie on different roots.
std::string wayBetween(const std::string& from, const std::string& to) {
  const std::string fromRoot = rootOf(from);
  const std::string toRoot = rootOf(to);
  const std::vector<std::string> fromLevels = levelsOf(from, fromRoot.size());
  const std::vector<std::string> toLevels = levelsOf(to, toRoot.size());
  std::string way;
  if (nameKey(withSlashes(fromRoot)) != nameKey(withSlashes(toRoot))) {
    way = withSlashes(toRoot);
    for (const std::string& level : toLevels) way += level + "/";
    return way;
  }
  std::size_t common = 0;
  while (common < fromLevels.size() && common < toLevels.size() &&
         nameKey(fromLevels[common]) == nameKey(toLevels[common])) {
    ++common;
  }
  for (std::size_t i = common; i < fromLevels.size(); ++i) way += "../";
  for (std::size_t i = common; i < toLevels.size(); ++i) way += toLevels[i] + "/";
  return way;
}

// path with "." levels left out and each level followed by ".." taken
// away with it, as far as the text shows.
std::string lexicallyNormal(const std::string& path) {
  const std::string root = rootOf(path);
  std::vector<std::string> kept;
  for (const std::string& level : levelsOf(path, root.size())) {
    if (level == ".") continue;
    if (level == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    // Above a root is the root.
    if (level == ".." && kept.empty() && !root.empty()) continue;
    kept.push_back(level);
  }
  std::string normal = root;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) normal += kDirSeparator;
    normal += kept[i];
  }
  return normal;
}

}  // namespace

const std::string& OutputRecord::inputKeyPrefix() {
  if (keyPrefixFound_) return keyPrefix_;
  std::string inputs;
  std::string outputs;
  bool inputsFound = hostAbsolutePath(inputDirectory_.empty() ? "." : inputDirectory_, &inputs);
  // A directory that is not there (mistyped, or removed since its files
  // were converted) still names the same inputs: its path is worked out
  // from the nearest one that is, the current directory.
  std::string current;
  if (!inputsFound && hostAbsolutePath(".", &current)) {
    inputs =
        lexicallyNormal(rootOf(inputDirectory_).empty() ? current + kDirSeparator + inputDirectory_
                                                        : inputDirectory_);
    inputsFound = true;
  }
  // An output directory not made yet (-n) keeps no record: keys matter
  // once it exists, and are found again until then.
  if (!hostAbsolutePath(directory_.empty() ? "." : directory_, &outputs)) {
    keyPrefix_ = withSlashes(inputsFound ? inputs + kDirSeparator : inputDirectory_);
    return keyPrefix_;
  }
  keyPrefix_ = inputsFound ? wayBetween(outputs, inputs) : withSlashes(inputDirectory_);
  keyPrefixFound_ = true;
  return keyPrefix_;
}

std::string OutputRecord::keyOf(const std::string& inputName) {
  return inputKeyPrefix() + inputName;
}

std::string OutputRecord::inputPath(const RecordedConversion& conversion) const {
  if (!conversion.inputPlaced) return inputDirectory_ + conversion.input;
  std::string key = conversion.input;
  if (kDirSeparator != '/') std::replace(key.begin(), key.end(), '/', kDirSeparator);
  return lexicallyNormal(rootOf(key).empty() ? directory_ + key : key);
}

std::string OutputRecord::nameInInputDirectory(const RecordedConversion& conversion) {
  if (!conversion.inputPlaced) return std::string();
  const std::string& prefix = inputKeyPrefix();
  if (conversion.input.size() <= prefix.size() ||
      nameKey(conversion.input.substr(0, prefix.size())) != nameKey(prefix) ||
      conversion.input.find('/', prefix.size()) != std::string::npos) {
    return std::string();
  }
  return conversion.input.substr(prefix.size());
}

const RecordedConversion* OutputRecord::find(const std::string& inputName) {
  read();
  // No line to find, as in a directory -n has not made: no key is worked out.
  if (byInput_.empty() && unplaced_.empty()) return nullptr;
  if (lastFoundValid_ && lastFound_ == inputName) return lastFoundConversion_;
  const std::size_t* at = lookUp(byInput_, nameKey(keyOf(inputName)));
  lastFound_ = inputName;
  lastFoundConversion_ = at != nullptr ? &conversions_[*at] : movedHere(inputName);
  lastFoundValid_ = true;
  // Found by its identity: its line is written again under the input's
  // key, which finds it from then on, also once the input has changed.
  if (at == nullptr && lastFoundConversion_ != nullptr && use_ == Use::ReadAndWrite && writable_) {
    RecordedConversion here = *lastFoundConversion_;
    here.input = keyOf(inputName);
    here.inputPlaced = true;
    std::string reason;
    appendToRecord(path_, here, &reason);
  }
  return lastFoundConversion_;
}

// The latest conversion, not of inputName's key, that the input named
// inputName proves its own: of the same file name, with the input's
// identity and size, and placed where no input is now (the input moved
// here, or the output directory elsewhere), or unplaced.
const RecordedConversion* OutputRecord::movedHere(const std::string& inputName) {
  if (byInput_.empty() && unplaced_.empty()) return nullptr;
  if (!byInputNameMade_) {
    byInputNameMade_ = true;
    for (const auto& entry : byInput_) {
      keyTexts_.push_back(nameKey(std::string(lastLevel(conversions_[entry.second].input))));
      byInputName_.emplace_back(keyTexts_.back(), entry.second);
    }
    for (const auto& entry : unplaced_) byInputName_.emplace_back(entry.first, entry.second);
    std::sort(byInputName_.begin(), byInputName_.end());
  }
  const std::string key = nameKey(inputName);
  auto at = std::lower_bound(byInputName_.begin(), byInputName_.end(), key, keyBefore);
  if (at == byInputName_.end() || at->first != key) return nullptr;
  FileFacts facts;
  if (!hostFileFacts(inputDirectory_ + inputName, &facts) || !facts.regular) return nullptr;
  const RecordedConversion* found = nullptr;
  for (; at != byInputName_.end() && at->first == key; ++at) {
    const RecordedConversion& conversion = conversions_[at->second];
    if (!conversion.inputIdentityKnown || !(conversion.inputIdentity == facts.identity) ||
        conversion.inputSize != facts.size ||
        (conversion.inputPlaced && !hostIsMissing(inputPath(conversion)))) {
      continue;
    }
    if (found == nullptr || found < &conversion) found = &conversion;
  }
  return found;
}

const RecordedConversion* OutputRecord::writerOf(const std::string& name) {
  read();
  const std::size_t* at = lookUp(byFile_, nameKey(name));
  return at == nullptr ? nullptr : &conversions_[*at];
}

std::vector<std::string> OutputRecord::namesBeginningWith(const std::string& prefix) {
  read();
  const std::string key = nameKey(prefix);
  std::vector<std::string> names;
  for (auto at = std::lower_bound(byFile_.begin(), byFile_.end(), key, keyBefore);
       at != byFile_.end() && at->first.substr(0, key.size()) == key; ++at) {
    names.emplace_back(at->first);
  }
  return names;
}

std::vector<const RecordedConversion*> OutputRecord::conversions() {
  read();
  std::vector<const RecordedConversion*> latest;
  for (const auto& entry : byInput_) latest.push_back(&conversions_[entry.second]);
  // In the order of the record.
  std::sort(latest.begin(), latest.end());
  return latest;
}

void OutputRecord::noteInputListed(const RecordedConversion* conversion) {
  if (!conversion->inputPlaced) return;
  const auto index = static_cast<std::size_t>(conversion - conversions_.data());
  if (listed_.empty()) listed_.assign(conversions_.size(), false);
  if (listed_[index]) return;
  listed_[index] = true;
  ++listedCount_;
}

bool OutputRecord::inputListed(const RecordedConversion* conversion) const {
  const auto index = static_cast<std::size_t>(conversion - conversions_.data());
  return !listed_.empty() && listed_[index];
}

bool OutputRecord::everyInputListed() {
  read();
  return listedCount_ == byInput_.size();
}

void OutputRecord::read() {
  if (read_) return;
  read_ = true;
  // Where its path would be too long for the host, a directory has none.
  if (path_.size() >= kMaxPathLength) {
    writable_ = false;
    return;
  }
  const bool adding = use_ == Use::ReadAndWrite;
  SharedFile* opened = nullptr;
  std::string reason;
  OpenSharedResult result = hostOpenSharedFile(path_, adding, &opened, &reason);
  // One that may be read but not added to is used as it is.
  std::string readOnlyReason;
  if (result == OpenSharedResult::CannotOpen && adding) {
    std::string ignored;
    result = hostOpenSharedFile(path_, false, &opened, &ignored);
    if (result == OpenSharedResult::Opened) readOnlyReason = reason;
  }
  switch (result) {
    case OpenSharedResult::Opened:
      break;
    case OpenSharedResult::Missing:
      // None yet, as before a first run.
      return;
    case OpenSharedResult::Link:
      // What a link leads to is never read nor written: the link is
      // replaced by a record of this directory's own, empty.
      if (!adding) {
        writable_ = false;
        output_.print("Warning: The record %s is a link; it is not used!\n", path_.c_str());
      } else if (placeNewRecord(path_, std::string(kHeader) + "\n", true, &reason) !=
                 PlaceResult::Placed) {
        writable_ = false;
        output_.print(
            "Warning: The record %s is a link and cannot be replaced (%s); it is not "
            "used!\n",
            path_.c_str(), reason.c_str());
      } else {
        output_.print("Warning: The record %s was a link; a record of its own replaces it!\n",
                      path_.c_str());
      }
      return;
    case OpenSharedResult::NotARegularFile:
      writable_ = false;
      output_.print("Warning: The record %s is not a file; it is not used!\n", path_.c_str());
      return;
    case OpenSharedResult::CannotOpen: {
      writable_ = false;
      // A directory that is not there (one that could not be made) holds
      // no record to warn about.
      FileIdentity directory;
      if (hostDirectoryIdentity(directory_, &directory)) {
        output_.print("Warning: The record %s cannot be read; it is not used!\n", path_.c_str());
      }
      return;
    }
  }
  FileFacts facts;
  std::uint64_t names = 1;
  std::string text;
  bool readWhole = false;
  {
    // Closed before any rewrite, which Windows would refuse to put in
    // place of a file this process holds open.
    SharedFileHolder file(opened);
    readWhole = hostSharedFileFacts(opened, &facts, &names) &&
                hostReadSharedFile(opened, kMostRecordBytes, &text);
  }
  // Empty: made so by an earlier version, about to write its first line.
  if (readWhole && text.empty()) {
    if (names > 1 && adding && readOnlyReason.empty()) writable_ = rewrite(Rewrite::Copy);
    return;
  }
  const bool first =
      text.compare(0, std::strlen(kFirstHeader) + 1, std::string(kFirstHeader) + "\n") == 0;
  if (!readWhole ||
      (!first && text.compare(0, std::strlen(kHeader) + 1, std::string(kHeader) + "\n") != 0)) {
    writable_ = false;
    output_.print(
        "Warning: The record %s is not one this version of the program writes; it is not used "
        "and left as it is!\n",
        path_.c_str());
    return;
  }
  parse(text, first);
  if (unreadable_ > 0 || cutShort_) {
    output_.print(
        "Warning: %d line(s) of the record %s cannot be read (cut short or changed); what they "
        "say is not trusted!\n",
        unreadable_ + (cutShort_ ? 1 : 0), path_.c_str());
  }
  if (!adding) return;
  // It is added to by every conversion: a record that cannot be is said
  // once, here, not at every conversion.
  if (!readOnlyReason.empty()) {
    writable_ = false;
    output_.print("Warning: The record %s cannot be written (%s); this run adds nothing to it!\n",
                  path_.c_str(), readOnlyReason.c_str());
    return;
  }
  // Lines replaced by later ones, or that cannot be read, are dropped
  // once they are most of the record. A line cut short may be one that
  // another run is adding: its end comes with the next line added here.
  // A record of the first version is written anew in this one before a
  // line is added; one with another name too, before it is changed.
  const int live = static_cast<int>(byInput_.size() + unplaced_.size());
  if (first || unreadable_ > 0 || lines_ > 2 * live + 64) {
    if (!rewrite(Rewrite::Compact) && (first || names > 1)) writable_ = false;
  } else if (names > 1) {
    writable_ = rewrite(Rewrite::Copy);
  }
}

void OutputRecord::parse(const std::string& text, bool firstVersion) {
  std::vector<std::string_view> parts;
  // What each line that reads says of its input: the conversion's index,
  // or for a drop kDropped and its input's key among keyTexts_.
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::string::size_type start = text.find('\n') + 1;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    // A last line without its line end was cut short, by a run that was
    // killed or that is adding it now.
    if (end == std::string::npos) {
      cutShort_ = true;
      break;
    }
    std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    // A second header: two runs began the record at once.
    if (line.empty() || line == kHeader || line == kFirstHeader) continue;
    ++lines_;
    const std::string_view::size_type lastTab = line.rfind('\t');
    if (lastTab == std::string_view::npos ||
        !hasTextDigest(line.substr(0, lastTab), line.substr(lastTab + 1))) {
      ++unreadable_;
      continue;
    }
    splitFields(line.substr(0, lastTab), &parts);
    std::string input;
    if (parts[0] == "gone" && parts.size() == 2 && unescaped(parts[1], &input)) {
      // The first version's drops are of unplaced conversions.
      keyTexts_.push_back(firstVersion ? kUnplacedMark + nameKey(input) : nameKey(input));
      lines.emplace_back(kDropped, keyTexts_.size() - 1);
      continue;
    }
    // Read in its place, and taken back when it does not read.
    RecordedConversion& conversion = conversions_.emplace_back();
    conversion.inputPlaced = !firstVersion && parts[0] == "conversion";
    if ((parts[0] != "conversion" && (firstVersion || parts[0] != "unplaced")) ||
        !readConversion(parts, &conversion)) {
      conversions_.pop_back();
      ++unreadable_;
      continue;
    }
    lines.emplace_back(conversions_.size() - 1, 0);
  }
  // The keys point into the conversions, which move no more.
  auto keyOf = [this](const std::string& name) -> std::string_view {
    if (isNameKey(name)) return name;
    keyTexts_.push_back(nameKey(name));
    return keyTexts_.back();
  };
  auto inputKeyOf = [this, &keyOf](const RecordedConversion& conversion) -> std::string_view {
    if (conversion.inputPlaced) return keyOf(conversion.input);
    keyTexts_.push_back(kUnplacedMark + nameKey(conversion.input));
    return keyTexts_.back();
  };
  // Each input's last line, by its number.
  NameIndex inputs;
  inputs.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto [conversion, dropped] = lines[i];
    inputs.emplace_back(conversion == kDropped ? std::string_view(keyTexts_[dropped])
                                               : inputKeyOf(conversions_[conversion]),
                        i);
  }
  keepLatest(&inputs);
  for (const auto& [key, line] : inputs) {
    if (lines[line].first == kDropped) continue;
    if (!key.empty() && key[0] == kUnplacedMark) {
      unplaced_.emplace_back(key.substr(1), lines[line].first);
    } else {
      byInput_.emplace_back(key, lines[line].first);
    }
  }
  // The files of each placed input's latest conversion; of two that name
  // one file, the later. Unplaced ones prove nothing of their files.
  for (const auto& latest : byInput_) {
    for (const RecordedFile& file : conversions_[latest.second].files) {
      byFile_.emplace_back(keyOf(file.name), latest.second);
    }
  }
  keepLatest(&byFile_);
}

// The record text with the latest line of each input: of each unplaced
// one too while a file it names is there and no placed one's.
std::string OutputRecord::compacted(const std::string& text) {
  const bool first =
      text.compare(0, std::strlen(kFirstHeader) + 1, std::string(kFirstHeader) + "\n") == 0;
  if (!first && text.compare(0, std::strlen(kHeader) + 1, std::string(kHeader) + "\n") != 0)
    return std::string();
  OutputRecord now(inputDirectory_, directory_, output_, Use::ReadOnly);
  now.read_ = true;
  now.parse(text, first);
  std::vector<std::size_t> kept;
  for (const auto& entry : now.byInput_) kept.push_back(entry.second);
  for (const auto& entry : now.unplaced_) {
    const RecordedConversion& conversion = now.conversions_[entry.second];
    const bool says = std::any_of(conversion.files.begin(), conversion.files.end(),
                                  [&](const RecordedFile& file) {
                                    return now.writerOf(file.name) == nullptr &&
                                           !hostIsMissing(directory_ + file.name);
                                  });
    if (says) kept.push_back(entry.second);
  }
  std::sort(kept.begin(), kept.end());
  std::string written = std::string(kHeader) + "\n";
  for (std::size_t index : kept) written += recordLine(now.conversions_[index]);
  return written;
}

// Writes the record anew under its lock, read again there so that no line
// another run added is lost, into a new file that then takes its name:
// as it is (a record with another name too), or compacted.
bool OutputRecord::rewrite(Rewrite how) {
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    SharedFile* opened = nullptr;
    std::string reason;
    if (hostOpenSharedFile(path_, true, &opened, &reason) != OpenSharedResult::Opened) return false;
    SharedFileHolder file(opened);
    if (!hostLockSharedFile(opened)) return false;
    if (!hostSharedFileIsNamed(opened, path_)) continue;
    std::string text;
    if (!hostReadSharedFile(opened, kMostRecordBytes, &text)) return false;
    if (how == Rewrite::Compact) {
      text = compacted(text);
      if (text.empty()) return false;
    } else if (text.empty()) {
      text = std::string(kHeader) + "\n";
    }
    return placeNewRecord(path_, text, true, &reason, &file) == PlaceResult::Placed;
  }
  return false;
}
