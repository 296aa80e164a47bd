// SPDX-License-Identifier: Apache-2.0
// The files one conversion writes into its output directory: the only
// place where output names are composed and recognised. The command, the
// claims of a directory pass, the skip and -update tests, the clean-up
// after a failure and the report all ask an OutputSet.
//
// How the converters name what they write:
//   Single   base.type (ImageMagick may split it, see Scenes; IrfanView,
//            Ghostscript for one page or PostScript/PDF output)
//   Pages    Ghostscript's pages of PostScript or PDF turned into another
//            type: base1.type, base2.type ... padded with zeros to the
//            digits of the declared count (base01 ... base12), unpadded
//            when no count is declared
//   Scenes   ImageMagick: base.type, or for an output of several images
//            base-0.type, base-1.type ...
//   Archive  the archiver: base.gz; for gz-EPS renamed to base.gz.eps
#ifndef BROVANTA_JOBS_OUTPUT_SET_H_
#define BROVANTA_JOBS_OUTPUT_SET_H_

#include <string>
#include <vector>

#include "jobs/file-conversion.h"
#include "jobs/page-selection.h"
#include "jobs/run-plan.h"

enum class OutputNaming { Single, Pages, Scenes, Archive };

// One set of names an input claims in its directory pass, as the claims
// index keeps it: stem (not ending in a digit) + digits + the run's
// ending, the digits beginning with lead and numbering count (exact) or
// at least count (open). Compared as nameKey compares names.
struct ClaimedNames {
  std::string stem;
  std::string lead;
  int count = 0;
  bool open = false;
};

// The claim of one whole name, compared with the run's numbered ending
// (as nameKey gives it).
ClaimedNames claimOfWholeName(const std::string& name, const std::string& ending);
// The claim of numbered names prefix + digits + ending: exactly digits of
// them or, for 0, any number of at least one.
ClaimedNames claimOfNumbered(const std::string& prefix, int digits);

class OutputSet {
 public:
  OutputSet() = default;  // no names yet
  // The outputs of file, in file.outputDirectory; pages is the count of
  // pages written as countInputPages gives it, looked at only when the
  // set numbers pages. No file is read.
  OutputSet(const RunPlan& plan, const FileConversion& file, int pages);

  // The same names in another directory text (empty or ending with
  // kDirSeparator).
  OutputSet inDirectory(const std::string& directory) const;
  // The same set under another base name (numbered alike).
  OutputSet withBaseName(const std::string& baseName) const;
  // The name of this set that stands where other's name stands: the same
  // page or scene, or the plain name; empty for a name of neither.
  std::string counterpart(const OutputSet& other, const std::string& otherName) const;

  const std::string& directory() const { return directory_; }
  OutputNaming naming() const { return naming_; }
  std::string path(const std::string& name) const { return directory_ + name; }

  // The output as the user named it: base + "." + type.
  std::string plainName() const { return base_ + "." + type_; }
  // The same, for file, without reading anything.
  static std::string plainName(const FileConversion& file, const std::string& outputType) {
    return file.outputBaseName + "." + outputType;
  }

  // ---- Numbered names (Pages, Scenes) ----
  bool numbered() const {
    return naming_ == OutputNaming::Pages || naming_ == OutputNaming::Scenes;
  }
  // Pages are numbered from 1, scenes from 0.
  int firstNumber() const { return naming_ == OutputNaming::Scenes ? 0 : 1; }
  // The page count that numbers the pages: the declared count, or the
  // pages chosen of it; 0 when none is known (and for every other naming).
  int declaredPages() const { return declaredPages_; }
  std::string numberedName(int number) const;
  // True when name is one of the numbered names: the prefix, at least the
  // padded width of digits, the ending; compared as nameKey compares.
  bool isNumberedName(const std::string& name) const;
  // True when name is a numbered name that this set claims: exactly the
  // padded width of digits for a declared count (a page past the count,
  // with more digits, may be another input's whole name), any otherwise.
  bool ownsNumberedName(const std::string& name) const;
  // The number a numbered name carries (isNumberedName); -1 for any other
  // name.
  long long numberOf(const std::string& name) const;
  // What every numbered name begins with.
  const std::string& numberedPrefix() const { return prefix_; }

  // ---- What a finished conversion leaves ----
  // The file that proves it finished: the plain name; page 1 of pages; the
  // archiver's .gz file.
  std::string firstName() const;
  // Scenes: the first scene, base-0.type, which stands for the plain name
  // when ImageMagick split the output; empty otherwise.
  std::string firstScene() const;
  // Pages of a declared count: the last page; empty otherwise.
  std::string lastName() const;
  // gz-EPS: the name the archiver's file is renamed to; empty otherwise.
  std::string renamedArchive() const;

  // Every whole (unnumbered) name the conversion may write.
  std::vector<std::string> wholeNames() const;

  // The names a finished conversion wrote when numbered output was found
  // from its first number up to count files (count from a listing or a
  // search), or the single file that stands for it.
  std::vector<std::string> numberedNames(int count) const;

  // The names of the set that the claims index keeps; numbered names with
  // the ending numberedEnding ("." and the run's output type).
  std::vector<ClaimedNames> claims(const std::string& numberedEnding) const;

  // ---- Temporary directories ----
  // Where a conversion that replaces existing outputs lets its converter
  // write, inside the output directory, until it has finished: the name
  // of a directory, recognisable by the next run, that carries the
  // process and the conversion's number in the run.
  static std::string temporaryDirectoryName(int processId, int sequence);
  // True when name is one, with *processId the process that made it.
  static bool isTemporaryDirectoryName(const std::string& name, int* processId);

  // ---- The converter's output argument ----
  // A path as an argument of a converter that reads "%" in an output name
  // as the start of a format (Ghostscript's page number, ImageMagick's
  // scene number): each literal "%" written as "%%".
  static std::string percentEscaped(const std::string& path);
  // Ghostscript's -sOutputFile= value: the plain path, or for pages the
  // prefix, "%0<width>d" and the ending.
  std::string ghostscriptOutputFile() const;

 private:
  std::string directory_;
  std::string base_;
  std::string type_;
  OutputNaming naming_ = OutputNaming::Single;
  bool gzEps_ = false;
  // Scenes: ImageMagick may split the output, as the input may hold
  // several images and the output type is written one image a file.
  bool splits_ = false;
  std::string prefix_;  // numbered names: base (pages) or base + "-" (scenes)
  int width_ = 0;       // pages: the digits of the declared count; 0: unpadded ("%d")
  int declaredPages_ = 0;
};

// The pages a conversion that numbers them (Ghostscript from ps or pdf to
// another type) writes: of the input's page count as countPages gives it,
// those that pages (the recipe's selection) chooses. The count is read
// into file->pageCount unless known already, so that the tests and the
// conversion of one file read the file once; a PDF that declares none to
// the reader (formats/) is asked of the run's Ghostscript
// (engines/ghostscript-page-count.h) unless pages are chosen in a way not
// worked out, which numbers them unpadded anyway; 0 for any other conversion,
// which reads nothing. A count larger than the input's size in bytes can
// hold is none (0). The input's facts, when looked at for that, are kept
// in file->inputFacts. The one place where an output set's count is had.
int countInputPages(const RunPlan& plan, const PageSelection& pages, FileConversion* file);

#endif  // BROVANTA_JOBS_OUTPUT_SET_H_
