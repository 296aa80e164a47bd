// SPDX-License-Identifier: Apache-2.0
#include "jobs/output-set.h"

#include <algorithm>
#include <cstdint>

#include "core/ascii-case.h"
#include "core/path-naming.h"
#include "engines/ghostscript-page-count.h"
#include "formats/page-count.h"
#include "host/files.h"

namespace {

bool isOneOf(const std::string& type, const char* a, const char* b) {
  return equalsIgnoringCase(type, a) || equalsIgnoringCase(type, b);
}

// How many digits text ends with.
std::size_t trailingDigits(const std::string& text) {
  std::size_t count = 0;
  while (count < text.size() && isAsciiDigit(text[text.size() - 1 - count])) ++count;
  return count;
}

// Number of decimal digits of a positive count; 0 for counts below 1, so
// the page numbers then carry no leading zeros.
int countDigits(int count) {
  int digits = 0;
  for (long long rest = count; rest > 0; rest /= 10) ++digits;
  return digits;
}

// Input types that hold one image: ImageMagick never writes scenes of them.
bool holdsOneImage(const std::string& type) {
  for (const char* single : {"jpg", "jpeg", "jpe", "jfif", "bmp", "dib", "png", "ppm", "pgm", "pbm",
                             "pnm", "pam", "tga", "pcx", "xbm", "xpm", "ras", "sun"}) {
    if (equalsIgnoringCase(type, single)) return true;
  }
  return false;
}

// Output types that ImageMagick writes as one file whatever the number of
// images: never split into scenes.
bool keepsImagesTogether(const std::string& type) {
  for (const char* together : {"pdf", "ps", "tif", "tiff", "gif", "mng", "miff", "webp", "ico"}) {
    if (equalsIgnoringCase(type, together)) return true;
  }
  return false;
}

constexpr const char* kTemporaryPrefix = ".brovanta-partial-";

// Only PostScript or PDF turned by Ghostscript into another type is
// numbered by its pages.
bool numbersPages(const RunPlan& plan) {
  const ConversionSettings& settings = plan.settings;
  return plan.engine.kind == EngineKind::Ghostscript && isOneOf(settings.inputType, "ps", "pdf") &&
         !isOneOf(settings.outputType, "ps", "pdf");
}

}  // namespace

// Without the run's ending a whole name can only be the same name: no file
// name holds a zero byte, so that stem is no other claim's.
ClaimedNames claimOfWholeName(const std::string& name, const std::string& ending) {
  const std::string key = nameKey(name);
  ClaimedNames claim;
  if (key.size() < ending.size() ||
      key.compare(key.size() - ending.size(), ending.size(), ending) != 0) {
    claim.stem = key + '\0';
    return claim;
  }
  // The key's body, before the ending: its stem, then its digits.
  const std::size_t bodySize = key.size() - ending.size();
  std::size_t stemSize = bodySize;
  while (stemSize > 0 && isAsciiDigit(key[stemSize - 1])) --stemSize;
  claim.stem.assign(key, 0, stemSize);
  claim.lead.assign(key, stemSize, bodySize - stemSize);
  claim.count = static_cast<int>(bodySize - stemSize);
  return claim;
}

ClaimedNames claimOfNumbered(const std::string& prefix, int digits) {
  const std::string key = nameKey(prefix);
  const std::size_t ownDigits = trailingDigits(key);
  ClaimedNames claim;
  claim.stem = key.substr(0, key.size() - ownDigits);
  claim.lead = key.substr(key.size() - ownDigits);
  claim.open = digits <= 0;
  claim.count = static_cast<int>(ownDigits) + (claim.open ? 1 : digits);
  return claim;
}

// The most pages a byte of an input is believed to hold (countInputPages).
constexpr std::uint64_t kMostPagesPerByte = 64;
// The fewest bytes that declare a count ("/Count 1"): a count this bound
// allows for them needs no look at the input's size.
constexpr std::uint64_t kLeastDeclaringBytes = 8;

int countInputPages(const RunPlan& plan, const PageSelection& pages, FileConversion* file) {
  if (!numbersPages(plan)) return 0;
  if (!file->pageCount.has_value()) {
    file->pageCount =
        countPages(file->inputDirectory, file->inputBaseName, plan.settings.inputType);
    // A PDF whose structure the reader cannot follow (encrypted object
    // streams, damage) may still open in Ghostscript, which then tells
    // its count: one short process, only where the count sets the names.
    // -n asks too, so that it shows the names a run would write.
    if (*file->pageCount == 0 && equalsIgnoringCase(plan.settings.inputType, "pdf") &&
        pages.kind != PageSelection::Kind::Unknown) {
      file->pageCount = askGhostscriptPageCount(plan.engine.command,
                                                file->inputDirectory + file->inputBaseName + "." +
                                                    plan.settings.inputType,
                                                plan.settings.timeLimitSeconds);
    }
  }
  // A count the file's size cannot hold is no count, as one that cannot be
  // read: believed, it would cost a name and a look for every page it
  // declares (a few hundred bytes can declare two thousand million). The
  // least a page takes is a PDF page object with its entry in the page
  // tree, some 40 bytes, packed into a compressed object stream, which
  // deflate shrinks at most 1032 times: 26 pages a byte. Twice that is
  // still believed; a count wrongly taken for none costs only the pages'
  // padding. A count the record kept is held to the same bound.
  if (static_cast<std::uint64_t>(*file->pageCount) > kLeastDeclaringBytes * kMostPagesPerByte) {
    FileFacts facts;
    if (!file->inputFacts &&
        hostFileFacts(file->inputDirectory + file->inputBaseName + "." + plan.settings.inputType,
                      &facts)) {
      file->inputFacts = facts;
    }
    if (file->inputFacts &&
        static_cast<std::uint64_t>(*file->pageCount) > file->inputFacts->size * kMostPagesPerByte) {
      file->pageCount = 0;
    }
  }
  return pages.pagesWritten(*file->pageCount);
}

OutputSet::OutputSet(const RunPlan& plan, const FileConversion& file, int pages)
    : directory_(file.outputDirectory),
      base_(file.outputBaseName),
      type_(plan.settings.outputType) {
  switch (plan.engine.kind) {
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      naming_ = OutputNaming::Archive;
      gzEps_ = plan.engine.kind == EngineKind::PacompGzEps;
      return;
    case EngineKind::ImageMagick:
      naming_ = OutputNaming::Scenes;
      prefix_ = base_ + "-";
      splits_ = !holdsOneImage(plan.settings.inputType) && !keepsImagesTogether(type_);
      return;
    case EngineKind::Ghostscript:
      break;
    case EngineKind::IrfanView:
    case EngineKind::Auto:
      return;
  }
  if (!numbersPages(plan)) return;
  // One declared page is written under the plain name.
  if (pages == 1) return;
  naming_ = OutputNaming::Pages;
  prefix_ = base_;
  width_ = countDigits(pages);
  declaredPages_ = std::max(pages, 0);
}

OutputSet OutputSet::inDirectory(const std::string& directory) const {
  OutputSet moved = *this;
  moved.directory_ = directory;
  return moved;
}

OutputSet OutputSet::withBaseName(const std::string& baseName) const {
  OutputSet renamed = *this;
  renamed.base_ = baseName;
  if (!prefix_.empty())
    renamed.prefix_ = naming_ == OutputNaming::Scenes ? baseName + "-" : baseName;
  return renamed;
}

std::string OutputSet::counterpart(const OutputSet& other, const std::string& otherName) const {
  if (nameKey(otherName) == nameKey(other.plainName())) return plainName();
  const long long number = other.numberOf(otherName);
  if (number < 0 || number > 1000000000LL) return std::string();
  return numberedName(static_cast<int>(number));
}

std::string OutputSet::numberedName(int number) const {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < width_) {
    digits.insert(0, static_cast<std::size_t>(width_) - digits.size(), '0');
  }
  return prefix_ + digits + "." + type_;
}

bool OutputSet::isNumberedName(const std::string& name) const {
  if (!numbered()) return false;
  const std::string key = nameKey(name);
  const std::string prefix = nameKey(prefix_);
  const std::string ending = nameKey("." + type_);
  if (key.size() < prefix.size() + ending.size() + 1) return false;
  if (key.compare(0, prefix.size(), prefix) != 0) return false;
  if (key.compare(key.size() - ending.size(), ending.size(), ending) != 0) return false;
  const std::string digits = key.substr(prefix.size(), key.size() - prefix.size() - ending.size());
  const std::string::size_type width = width_ > 0 ? static_cast<std::size_t>(width_) : 1;
  return digits.size() >= width &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return isAsciiDigit(c); });
}

bool OutputSet::ownsNumberedName(const std::string& name) const {
  if (!isNumberedName(name) || (naming_ == OutputNaming::Scenes && !splits_)) return false;
  const std::string digits =
      name.substr(prefix_.size(), name.size() - prefix_.size() - 1 - type_.size());
  if (naming_ == OutputNaming::Pages && declaredPages_ > 1) {
    // Exactly the padded width, from page 1 on.
    return digits.size() == static_cast<std::size_t>(width_) &&
           digits.find_first_not_of('0') != std::string::npos;
  }
  // Unpadded numbers: no leading zero, but a scene 0.
  return digits[0] != '0' || (naming_ == OutputNaming::Scenes && digits == "0");
}

long long OutputSet::numberOf(const std::string& name) const {
  if (!isNumberedName(name)) return -1;
  const std::string digits =
      name.substr(prefix_.size(), name.size() - prefix_.size() - 1 - type_.size());
  long long number = 0;
  for (char c : digits) {
    // A number too long for any page count ranks after every page.
    if (number > 1000000000000LL) return number;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string OutputSet::temporaryDirectoryName(int processId, int sequence) {
  return kTemporaryPrefix + std::to_string(processId) + "-" + std::to_string(sequence);
}

bool OutputSet::isTemporaryDirectoryName(const std::string& name, int* processId) {
  const std::string prefix = kTemporaryPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  const std::string::size_type dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == rest.size()) return false;
  for (std::string::size_type i = 0; i < rest.size(); ++i) {
    if (i != dash && !isAsciiDigit(rest[i])) return false;
  }
  *processId = std::stoi(rest.substr(0, dash));
  return true;
}

std::string OutputSet::firstName() const {
  switch (naming_) {
    case OutputNaming::Pages:
      // A multi-page conversion never writes the plain name.
      return numberedName(1);
    case OutputNaming::Archive:
      return base_ + ".gz";
    case OutputNaming::Single:
    case OutputNaming::Scenes:
      break;
  }
  return plainName();
}

std::string OutputSet::firstScene() const {
  return naming_ == OutputNaming::Scenes ? numberedName(0) : std::string();
}

std::string OutputSet::lastName() const {
  return naming_ == OutputNaming::Pages && declaredPages_ > 1 ? numberedName(declaredPages_)
                                                              : std::string();
}

std::string OutputSet::renamedArchive() const { return gzEps_ ? base_ + ".gz.eps" : std::string(); }

std::vector<std::string> OutputSet::wholeNames() const {
  switch (naming_) {
    case OutputNaming::Archive:
      // The archiver's file, then the name it is renamed to.
      if (gzEps_) return {base_ + ".gz", renamedArchive()};
      return {base_ + ".gz"};
    case OutputNaming::Pages:
      return {};
    case OutputNaming::Single:
    case OutputNaming::Scenes:
      break;
  }
  return {plainName()};
}

std::vector<std::string> OutputSet::numberedNames(int count) const {
  std::vector<std::string> names;
  for (int number = firstNumber(); number < firstNumber() + count; ++number) {
    names.push_back(numberedName(number));
  }
  return names;
}

std::vector<ClaimedNames> OutputSet::claims(const std::string& numberedEnding) const {
  const std::string ending = nameKey(numberedEnding);
  std::vector<ClaimedNames> claimed;
  for (const std::string& name : wholeNames()) claimed.push_back(claimOfWholeName(name, ending));
  if (naming_ != OutputNaming::Pages && !splits_) return claimed;
  // Only the numbers the converter writes: pages from 1, padded to the
  // count's width or unpadded; scenes from 0, unpadded. Each first digit
  // that is not a padding zero leads a claim of its own.
  const ClaimedNames numbered = claimOfNumbered(prefix_, width_);
  const int padding = naming_ == OutputNaming::Pages && width_ > 0 ? width_ : 1;
  for (int zeros = 0; zeros < padding; ++zeros) {
    for (char digit = '1'; digit <= '9'; ++digit) {
      ClaimedNames claim = numbered;
      claim.lead += std::string(static_cast<std::size_t>(zeros), '0') + digit;
      claimed.push_back(claim);
    }
  }
  if (naming_ == OutputNaming::Scenes) {
    ClaimedNames sceneZero = numbered;
    sceneZero.lead += '0';
    sceneZero.open = false;
    claimed.push_back(sceneZero);
  }
  return claimed;
}

std::string OutputSet::percentEscaped(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

std::string OutputSet::ghostscriptOutputFile() const {
  if (naming_ == OutputNaming::Pages) {
    // No count declared: unpadded numbers, as "%d" writes them.
    const std::string number = width_ > 0 ? "%0" + std::to_string(width_) + "d" : "%d";
    return percentEscaped(directory_ + prefix_) + number + "." + percentEscaped(type_);
  }
  return percentEscaped(directory_ + base_) + "." + percentEscaped(type_);
}
