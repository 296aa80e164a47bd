// SPDX-License-Identifier: Apache-2.0
// The pages Ghostscript is asked to write: its page-choosing parameters
// (FirstPage, LastPage, PageList), read from the words it is handed as it
// reads them, argument files (@name) included. The check of a finished
// conversion expects the pages they choose, numbered from 1 as Ghostscript
// numbers what it writes.
#ifndef BROVANTA_JOBS_PAGE_SELECTION_H_
#define BROVANTA_JOBS_PAGE_SELECTION_H_

#include <functional>
#include <string>
#include <vector>

struct PageSelection {
  enum class Kind {
    Whole,    // nothing chooses pages: every page is written
    Chosen,   // the ranges below
    Unknown,  // pages are chosen in a way not worked out here
  };
  // Pages first..last of the document, last 0 for its end.
  struct Range {
    int first = 1;
    int last = 0;
  };
  Kind kind = Kind::Whole;
  // Chosen: ascending and apart.
  std::vector<Range> ranges;
  // Chosen: only the even (2) or odd (1) pages of the ranges; 0: all.
  int parity = 0;

  bool whole() const { return kind == Kind::Whole; }
  // The number of pages written from a document of declared pages (0: no
  // count declared). 0 where that cannot be told: no count declared, or
  // pages chosen in a way not worked out; the outputs are then numbered
  // without padding and checked from the first page on, as for a
  // document that declares none. Also 0 where nothing is chosen at all,
  // and the conversion fails for having written nothing.
  int pagesWritten(int declared) const;
};

// Reads an argument file's text as Ghostscript does: blanks and line ends
// separate words; a double quote that begins a word or a value (after "="
// or "#") groups up to a quote before a blank, any other is kept; a word
// that begins with "#" starts a comment up to the line's end; a backslash
// before a line end joins the lines, \" is a plain quote, and any other
// backslash is kept. False when a quote is left open (also one closed
// only by the end of the text), which Ghostscript refuses.
bool readArgumentFileText(const std::string& text, std::vector<std::string>* words);

// Reads one argument file into its text; false when it cannot be read.
using ArgumentFileReader = std::function<bool(const std::string& path, std::string* text)>;

// The selection that the words handed to Ghostscript make, with each
// argument file among them (a word "@name", read by readFile) in its
// place. *expanded receives the words as Ghostscript takes them, argument
// files read; a file that cannot be read (or nests too deep) makes the
// selection Unknown.
PageSelection ghostscriptPageSelection(const std::vector<std::string>& words,
                                       const ArgumentFileReader& readFile,
                                       std::vector<std::string>* expanded);

#endif  // BROVANTA_JOBS_PAGE_SELECTION_H_
