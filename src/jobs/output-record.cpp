// SPDX-License-Identifier: Apache-2.0
#include "jobs/output-record.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/ascii-case.h"
#include "core/path-naming.h"
#include "core/text-digest.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"

namespace {

constexpr const char* kHeader = "brovanta-record\t1";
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

// Reads the fields of a conversion line (its tag and check taken off).
bool readConversion(const std::vector<std::string_view>& parts, RecordedConversion* conversion) {
  if (parts.size() < 10) return false;
  std::uint64_t count = 0;
  if (!unescaped(parts[1], &conversion->input) || !isPlainName(conversion->input) ||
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
  return key == nameKey(kRecordName) || key == nameKey(kNextRecordName);
}

void RecordedConversion::setInput(const std::string& name, const FileFacts& facts) {
  input = name;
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
  std::string body = "conversion\t" + escaped(conversion.input) + "\t" +
                     std::to_string(conversion.inputSize) + "\t" +
                     std::to_string(conversion.inputModified.nanoseconds) + "\t";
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

// True when path holds at least a byte: a record that has begun.
bool recordBegun(const std::string& path) {
  InputFile* file = nullptr;
  if (hostOpenInputFile(path, &file) != OpenInputResult::Opened) return false;
  InputFileHolder holder(file);
  return hostInputFileSize(file) > 0;
}

}  // namespace

bool appendToRecord(const std::string& path, const RecordedConversion& conversion,
                    std::string* reason, bool gone) {
  std::string text =
      gone ? withCheck("gone\t" + escaped(conversion.input)) : recordLine(conversion);
  // A new record begins with its header; so does one that another run has
  // made but not yet written to. Two runs that both begin it write two
  // headers, and the second is passed over when read.
  if (!recordBegun(path)) text = std::string(kHeader) + "\n" + text;
  return hostAppendLine(path, text, reason);
}

OutputRecord::OutputRecord(std::string directory, OrderedOutput& output, Use use)
    : directory_(std::move(directory)),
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

}  // namespace

const RecordedConversion* OutputRecord::find(const std::string& input) {
  read();
  const std::size_t* at = lookUp(byInput_, nameKey(input));
  return at == nullptr ? nullptr : &conversions_[*at];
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
  InputFile* file = nullptr;
  switch (hostOpenInputFile(path_, &file)) {
    case OpenInputResult::Opened:
      break;
    case OpenInputResult::NotARegularFile:
      writable_ = false;
      output_.print("Warning: The record %s is not a file; it is not used!\n", path_.c_str());
      return;
    case OpenInputResult::CannotOpen:
      // None yet, as before a first run; one that cannot be read is not
      // added to either.
      if (!hostIsMissing(path_)) {
        writable_ = false;
        output_.print("Warning: The record %s cannot be read; it is not used!\n", path_.c_str());
      }
      return;
  }
  InputFileHolder holder(file);
  const std::uint64_t size = hostInputFileSize(file);
  std::string text;
  if (size <= kMostRecordBytes) {
    text.resize(static_cast<std::size_t>(size));
    text.resize(hostReadInputFile(file, 0, &text[0], text.size()));
  }
  // Empty: another run has just made it and is writing its first line.
  if (size == 0) return;
  if (size > kMostRecordBytes ||
      text.compare(0, std::string(kHeader).size() + 1, std::string(kHeader) + "\n") != 0) {
    writable_ = false;
    output_.print(
        "Warning: The record %s is not one this version of the program writes; it is not used "
        "and left as it is!\n",
        path_.c_str());
    return;
  }
  parse(text);
  if (unreadable_ > 0 || cutShort_) {
    output_.print(
        "Warning: %d line(s) of the record %s cannot be read (cut short or changed); what they "
        "say is not trusted!\n",
        unreadable_ + (cutShort_ ? 1 : 0), path_.c_str());
  }
  std::string reason;
  if (use_ == Use::ReadOnly) return;
  // It is added to by every conversion: a record that cannot be is said
  // once, here, not at every conversion.
  if (!hostAppendLine(path_, std::string(), &reason)) {
    writable_ = false;
    output_.print("Warning: The record %s cannot be written (%s); this run adds nothing to it!\n",
                  path_.c_str(), reason.c_str());
    return;
  }
  // Lines replaced by later ones, or that cannot be read, are dropped
  // once they are most of the record. A line cut short may be one that
  // another run is adding: its end comes with the next line added here.
  const int live = static_cast<int>(byInput_.size());
  if (unreadable_ > 0 || lines_ > 2 * live + 64) compact();
}

void OutputRecord::parse(const std::string& text) {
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
    if (line.empty() || line == kHeader) continue;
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
      keyTexts_.push_back(nameKey(input));
      lines.emplace_back(kDropped, keyTexts_.size() - 1);
      continue;
    }
    // Read in its place, and taken back when it does not read.
    RecordedConversion& conversion = conversions_.emplace_back();
    if (parts[0] != "conversion" || !readConversion(parts, &conversion)) {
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
  // Each input's last line, by its number.
  NameIndex inputs;
  inputs.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto [conversion, dropped] = lines[i];
    inputs.emplace_back(conversion == kDropped ? std::string_view(keyTexts_[dropped])
                                               : keyOf(conversions_[conversion].input),
                        i);
  }
  keepLatest(&inputs);
  for (const auto& [key, line] : inputs) {
    if (lines[line].first != kDropped) byInput_.emplace_back(key, lines[line].first);
  }
  // The files of each input's latest conversion; of two that name one
  // file, the later.
  for (const auto& latest : byInput_) {
    for (const RecordedFile& file : conversions_[latest.second].files) {
      byFile_.emplace_back(keyOf(file.name), latest.second);
    }
  }
  keepLatest(&byFile_);
}

// Writes the record anew with the latest line of each input, into the
// next record, which then replaces it whole; a run that appends meanwhile
// may lose its line, which only leaves its files unrecorded.
void OutputRecord::compact() {
  std::string text = std::string(kHeader) + "\n";
  for (const RecordedConversion* conversion : conversions()) text += recordLine(*conversion);
  const std::string next = directory_ + kNextRecordName;
  std::string reason;
  std::FILE* file = hostOpenOutputFile(next, &reason);
  if (file == nullptr) return;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written || !hostRenameFile(next, path_)) hostRemoveFile(next);
}
