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
//   brovanta-record<TAB>1
//   conversion<TAB>INPUT<TAB>SIZE<TAB>MTIME<TAB>VOLUME<TAB>INDEX<TAB>RECIPE
//     <TAB>HANDED-ON<TAB>PAGES<TAB>N{<TAB>NAME<TAB>SIZE<TAB>MTIME}*N<TAB>CHECK
//   gone<TAB>INPUT<TAB>CHECK
//
// INPUT is the input's file name (without directory), SIZE in bytes,
// MTIME in nanoseconds since 1970 (UTC), VOLUME and INDEX the input's file
// identity ("-" where the host has none), RECIPE the recipe's digest
// (ConversionRecipe::identity), HANDED-ON the handed-on words, PAGES the
// declared page count ("-" when not counted), then the N files written,
// each with its size and time as written, and CHECK the digest
// (textDigest) of the line before its last tab. A later line of an input
// replaces the earlier; "gone" drops it.
//
// A line that does not check (cut short by a killed run, garbled), or
// that names anything but a plain file name of the directory, is not
// trusted, and a record of another version is not used at all: either
// is said once, and the program then does what it does without a record.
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

// The record's file name in its output directory, and the name of the
// next record while it is written whole (compaction).
constexpr const char* kRecordName = ".brovanta-record";
constexpr const char* kNextRecordName = ".brovanta-record-next";

// True when name is the record's or the next record's (as nameKey
// compares): never an input, an output or the report.
bool isRecordName(const std::string& name);

struct RecordedFile {
  std::string name;  // in the output directory
  std::uint64_t size = 0;
  FileTime modified;
};

struct RecordedConversion {
  std::string input;  // the input's file name
  std::uint64_t inputSize = 0;
  FileTime inputModified;
  bool inputIdentityKnown = false;
  FileIdentity inputIdentity;
  std::string recipe;    // ConversionRecipe::identity()
  std::string handedOn;  // ConversionRecipe::handedOn
  std::optional<int> pageCount;
  std::vector<RecordedFile> files;

  // Fills the input's part from facts.
  void setInput(const std::string& name, const FileFacts& facts);
  // True when facts are the recorded input's: size, time and identity.
  bool sameInput(const FileFacts& facts) const;
};

// True when directory + file.name is a file as the record has it: the
// same size and time. open: directory, opened, or nullptr.
bool unchangedSinceRecorded(const std::string& directory, const RecordedFile& file,
                            OpenDirectory* open = nullptr);

// The record line of conversion, with its line end.
std::string recordLine(const RecordedConversion& conversion);

// Appends conversion's line to the record at path; with gone, the line
// that drops conversion.input instead. False, with *reason, when it
// cannot be written.
bool appendToRecord(const std::string& path, const RecordedConversion& conversion,
                    std::string* reason, bool gone = false);

// The record of one output directory, read once when first asked. The
// caller keeps it for a directory pass; nothing it answers lives longer.
class OutputRecord {
 public:
  // What the program may do with the record besides reading it.
  enum class Use { ReadAndWrite, ReadOnly /* -n */ };
  // directory: the output directory text (empty or ending with
  // kDirSeparator). A record that cannot be trusted is said once on
  // output, where the lines of the pass go.
  OutputRecord(std::string directory, OrderedOutput& output, Use use = Use::ReadAndWrite);

  const std::string& path() const { return path_; }
  // True when conversions may add their lines: the record is absent, or
  // of this version and can be added to.
  bool writable();
  // The latest conversion of the input named input (as nameKey
  // compares), or nullptr.
  const RecordedConversion* find(const std::string& input);
  // The latest conversion that wrote name, or nullptr.
  const RecordedConversion* writerOf(const std::string& name);
  // The names of files of latest conversions that begin with prefix (as
  // nameKey compares), in nameKey's form.
  std::vector<std::string> namesBeginningWith(const std::string& prefix);
  // Every input's latest conversion, in the order of the record.
  std::vector<const RecordedConversion*> conversions();

  // What a pass found: conversion (as find gave it) is of an input the
  // pass listed. inputListed tells, and everyInputListed is true once
  // every input's latest conversion was so noted, when no input can be
  // gone.
  void noteInputListed(const RecordedConversion* conversion);
  bool inputListed(const RecordedConversion* conversion) const;
  bool everyInputListed();

 private:
  void read();
  void parse(const std::string& text);
  void compact();

  std::string directory_;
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
  std::deque<std::string> keyTexts_;
  std::vector<bool> listed_;  // by conversion: noteInputListed
  std::size_t listedCount_ = 0;
};

#endif  // BROVANTA_JOBS_OUTPUT_RECORD_H_
