// SPDX-License-Identifier: Apache-2.0
// The record of an output directory: one small hidden file beside the
// outputs (kRecordName) with one line for each conversion that finished
// there, so that a copied or moved tree keeps it. It is what makes a file
// the program's own: a file is removed as an earlier output only when the
// record says that a conversion of that input wrote it and it is
// unchanged since (size and time). It also lets a rerun skip an input
// without opening it, and -update see changed options.
//
// The format, plain text lines with fields split by tabs (a tab, line
// end, carriage return and backslash in a field written as \t, \n, \r and
// \\), so that no parser of a general format is needed:
//
//   brovanta-record<TAB>2
//   conversion<TAB>INPUT<TAB>SIZE<TAB>MTIME<TAB>VOLUME<TAB>INDEX<TAB>RECIPE
//     <TAB>HANDED-ON<TAB>PAGES<TAB>N{<TAB>NAME<TAB>SIZE<TAB>MTIME}*N<TAB>CHECK
//   unplaced<TAB>(the fields of a conversion line)
//   gone<TAB>INPUT<TAB>CHECK
//
// INPUT is the input's path from the output directory, levels split by
// "/" ("../in/a.ps"; an absolute path where none leads there, as to
// another drive), so that a tree moved or copied whole keeps it; SIZE in
// bytes, MTIME in nanoseconds since 1970 (UTC), VOLUME and INDEX the
// input's file identity ("-" where the host has none), RECIPE the
// recipe's digest (ConversionRecipe::identity), HANDED-ON the handed-on
// words, PAGES the declared page count ("-" when not counted), then the N
// files written, each with its size and time as written, and CHECK the
// digest (textDigest) of the line before its last tab. A later line of an
// input replaces the earlier; "gone" drops it. An "unplaced" line is one
// of the record's first version, which knew an input by its file name
// alone: it belongs to an input only when that input's identity and size
// are the recorded ones, and proves nothing otherwise.
//
// A line that does not check (cut short by a killed run, garbled), or
// that names anything but a plain file name of the directory as an
// output, is not trusted, and a record of an unknown version is not used
// at all: either is said once, and the program then does what it does
// without a record.
//
// The record is never read or written through a link of its name. Runs
// that add to it at once, or one that rewrites it whole meanwhile, take
// its lock in turn and lose no line; a rewrite is a new file put in its
// place, which is also what a record with more than one name (a hard-linked
// copy) gets before anything is added.
#ifndef BROVANTA_JOBS_OUTPUT_RECORD_H_
#define BROVANTA_JOBS_OUTPUT_RECORD_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ordered-output.h"
#include "host/files.h"

// The record's file name in its output directory, and the start of the
// name of a next record while it is written whole.
constexpr const char* kRecordName = ".brovanta-record";
constexpr const char* kNextRecordName = ".brovanta-record-next";

// True when name is the record's or a next record's (as nameKey
// compares): never an input, an output or the report.
bool isRecordName(const std::string& name);

struct RecordedFile {
  std::string name;  // in the output directory
  std::uint64_t size = 0;
  FileTime modified;
};

struct RecordedConversion {
  // The input as the record knows it: its path from the output directory
  // with "/" between levels (OutputRecord::keyOf), or where inputPlaced
  // is false, its file name alone.
  std::string input;
  bool inputPlaced = true;
  std::uint64_t inputSize = 0;
  FileTime inputModified;
  bool inputIdentityKnown = false;
  FileIdentity inputIdentity;
  std::string recipe;    // ConversionRecipe::identity()
  std::string handedOn;  // ConversionRecipe::handedOn
  std::optional<int> pageCount;
  std::vector<RecordedFile> files;

  // Fills the input's part from facts; key: OutputRecord::keyOf.
  void setInput(const std::string& key, const FileFacts& facts);
  // True when facts are the recorded input's: size, time and identity.
  bool sameInput(const FileFacts& facts) const;
};

// True when directory + file.name is a file as the record has it: the
// same size and time. open: directory, opened, or nullptr.
bool unchangedSinceRecorded(const std::string& directory, const RecordedFile& file,
                            OpenDirectory* open = nullptr);

// The record line of conversion, with its line end.
std::string recordLine(const RecordedConversion& conversion);

// Appends conversion's line to the record at path in one write, under
// the record's lock; with gone, the line that drops conversion.input
// instead. A missing record is made anew with the line; one with more
// than one name is written anew with its lines and this one. False, with
// *reason, when it cannot be written.
bool appendToRecord(const std::string& path, const RecordedConversion& conversion,
                    std::string* reason, bool gone = false);

// The record of one output directory, read once when first asked. The
// caller keeps it for a directory pass; nothing it answers lives longer.
class OutputRecord {
 public:
  // What the program may do with the record besides reading it.
  enum class Use { ReadAndWrite, ReadOnly /* -n */ };
  // inputDirectory: the directory text of the inputs asked about;
  // directory: the output directory text (each empty or ending with
  // kDirSeparator). A record that cannot be trusted is said once on
  // output, where the lines of the pass go.
  OutputRecord(std::string inputDirectory, std::string directory, OrderedOutput& output,
               Use use = Use::ReadAndWrite);

  const std::string& path() const { return path_; }
  // True when conversions may add their lines: the record is absent, or
  // of this version and can be added to.
  bool writable();
  // The record's key of the input named inputName in the input
  // directory: its path from the output directory, both taken with links
  // resolved.
  std::string keyOf(const std::string& inputName);
  // The latest conversion of the input named inputName in the input
  // directory, or nullptr: the one of its key (as nameKey compares), else
  // one whose input has moved from where it says, or an unplaced one, of
  // the same name and with the input's identity and size. A line found so
  // is written again under the input's key (not with -n).
  const RecordedConversion* find(const std::string& inputName);
  // The input's path as a user reads it: the output directory's text and
  // the key, joined without the levels that cancel out.
  std::string inputPath(const RecordedConversion& conversion) const;
  // The input's file name when conversion's input lies in the input
  // directory, else empty.
  std::string nameInInputDirectory(const RecordedConversion& conversion);
  // The latest conversion that wrote name, or nullptr; never an unplaced
  // one, which proves no ownership until an input is found to be its own.
  const RecordedConversion* writerOf(const std::string& name);
  // The names of files of latest conversions that begin with prefix (as
  // nameKey compares), in nameKey's form.
  std::vector<std::string> namesBeginningWith(const std::string& prefix);
  // Every input's latest conversion, in the order of the record; unplaced
  // ones left out.
  std::vector<const RecordedConversion*> conversions();

  // What a pass found: conversion (as find gave it) is of an input the
  // pass listed. inputListed tells, and everyInputListed is true once
  // every input's latest conversion was so noted, when no input can be
  // gone.
  void noteInputListed(const RecordedConversion* conversion);
  bool inputListed(const RecordedConversion* conversion) const;
  bool everyInputListed();

 private:
  enum class Rewrite { Copy, Compact };
  void read();
  void parse(const std::string& text, bool firstVersion);
  const std::string& inputKeyPrefix();
  std::string compacted(const std::string& text);
  bool rewrite(Rewrite how);
  const RecordedConversion* movedHere(const std::string& inputName);

  std::string inputDirectory_;
  std::string directory_;
  std::string keyPrefix_;  // inputKeyPrefix(); empty until found
  bool keyPrefixFound_ = false;
  // The last find, asked again by the verdict of the same input.
  std::string lastFound_;
  const RecordedConversion* lastFoundConversion_ = nullptr;
  bool lastFoundValid_ = false;
  std::string path_;
  OrderedOutput& output_;
  Use use_;
  bool read_ = false;
  bool writable_ = true;
  int lines_ = 0;                                // lines of conversions and drops
  int unreadable_ = 0;                           // whole lines that do not check
  bool cutShort_ = false;                        // the last line has no line end
  std::vector<RecordedConversion> conversions_;  // by line
  // (nameKey, index into conversions_), sorted by key: the latest
  // conversion of each input, and the latest that wrote each file. Sorted
  // vectors, as a rerun reads a record in every directory; each key is the
  // conversion's own name where that is its key, else one of keyTexts_.
  using NameIndex = std::vector<std::pair<std::string_view, std::size_t>>;
  NameIndex byInput_;
  NameIndex byFile_;
  // The latest unplaced conversion of each file name, and made when first
  // needed, every latest conversion by its input's file name.
  NameIndex unplaced_;
  NameIndex byInputName_;
  bool byInputNameMade_ = false;
  std::deque<std::string> keyTexts_;
  std::vector<bool> listed_;  // by conversion: noteInputListed
  std::size_t listedCount_ = 0;
};

#endif  // BROVANTA_JOBS_OUTPUT_RECORD_H_
