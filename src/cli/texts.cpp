// SPDX-License-Identifier: Apache-2.0
#include "cli/texts.h"

#include <cstdio>

#include "version.h"

// Writes the program's fixed texts to standard output, in layers: the help text begins with the
// whole usage text, and both the usage and about texts begin with the banner. A change to an inner
// text therefore shows in each text built on it. The functions return nothing and do not end the
// run; validateArguments does that after calling them. fputs adds no line end, so each literal
// carries its own.
void printBanner() {
  // The preprocessor name is joined to its neighbours as adjacent literals, so it must expand to a
  // quoted string, not a number or a variable.
  std::fputs("Brovanta, version " BROVANTA_VERSION ", by Tarnvel on 23 May 2005\n", stdout);
  std::fputs("Brovanta is an extended shell of some graphics converters.\n", stdout);
}

// validateArguments looks at this request before the one for help, so a command that asks for both
// gets only this text.
void printAbout() {
  printBanner();
  std::fputs("It adds the following functions to convert.exe of ImageMagick:\n", stdout);
  std::fputs("1) Support to wildcard characters \"*\" and \"?\";\n", stdout);
  std::fputs("2) Better support to (e)ps2pdf and pdf2(e)ps (via Ghostscript);\n", stdout);
  std::fputs("3) Automatic support of multi-page ps/pdf files;\n", stdout);
  std::fputs("4) Support of creating new target directories;\n", stdout);
  std::fputs("5) Support of searching all subdirectories;\n", stdout);
  std::fputs("6) Support of skipping existing file(s).\n", stdout);
  std::fputs("7) Support of eps.gz via pacomp in PowerArchiver Command Line.\n", stdout);
  std::fputs("To use it, either ImageMagick or Ghostscript should be installed.\n", stdout);
  std::fputs("Please send questions and error reports by e-mail to brovanta@example.org.\n",
             stdout);
  std::fputs("See https://www.example.org/brovanta/ for more information on Brovanta.\n", stdout);
}

void printUsage() {
  printBanner();
  std::fputs("Usage : Brovanta [options] in_file [options] out_file [options]\n", stdout);
  std::fputs("Options :\n", stdout);
  std::fputs("\t-about\t\t What can Brovanta do?\n", stdout);
  // "subdirectries" is the usage text as published; it stays as it is.
  std::fputs("\t-ns\t\t do not search subdirectries (default)\n", stdout);
  // With tab stops every 8 columns the descriptions line up: "-s" ends at column 10 and needs two
  // tabs to reach 24, while "-overwrite" ends at 18 and needs one.
  std::fputs("\t-s\t\t search subdirectries\n", stdout);
  std::fputs("\t-skip\t\t skip existent output files (default)\n", stdout);
  std::fputs("\t-overwrite\t overwrite existent output files\n", stdout);
  // A short form stands alone on its line and shares the description of the long form below it.
  std::fputs("\t-im\n", stdout);
  std::fputs("\t-imagemagick\t use ImageMagick as convert engine\n", stdout);
  std::fputs("\t-gs\n", stdout);
  std::fputs("\t-ghostscript\t use official GhostScript as convert engine\n", stdout);
  std::fputs("\t-iv\n", stdout);
  std::fputs("\t-irfanview\t use IrfanView32 as convert engine\n", stdout);
  std::fputs("\t-itype=\t\t redefine the type of input image(s)\n", stdout);
  std::fputs("\t-otype=\t\t redefine the type of output image(s)\n", stdout);
  // No new line: the next piece continues this screen line after a tab.
  std::fputs("\t-iconvert=\t redefine the file name of convert.exe in ImageMagick", stdout);
  std::fputs("\tany options and switches in ImageMagick and GhostScript\n", stdout);
  std::fputs("Example: Brovanta -s -gs -sDEVICE=jpeggray -overwrite D:\\*.eps E:\\temp\\*.jpg\n",
             stdout);
}

// Options added to this list also need an entry in kOwnOptions, or a mistyped one draws no
// warning.
void printHelp() {
  printUsage();
  // One line for each option that the usage text above does not name.
  std::fputs("More options :\n", stdout);
  std::fputs("\t-i-view\t\t use IrfanView as convert engine, as -iv does\n", stdout);
  std::fputs("\t-update\t\t convert again the inputs newer than their outputs\n", stdout);
  std::fputs("\t-n\t\t show what the run would do, and do nothing\n", stdout);
  std::fputs("\t-jobs=N\t\t run up to N conversions at once (0: one per processor)\n", stdout);
  std::fputs("\t-group\t\t run a directory's files in groups, one converter for many\n", stdout);
  // The name has 16 characters and ends at column 24 already, so a space replaces the tab; a tab
  // would push the description to 32.
  std::fputs("\t-timeout=SECONDS end and fail a conversion that runs longer\n", stdout);
  std::fputs("\t-removegone\t remove the recorded outputs of inputs no longer there\n", stdout);
  std::fputs("\t-report=FILE\t write one JSON line for each input to FILE\n", stdout);
  std::fputs("\t-brief\t\t print only what failed or was refused, and the closing lines\n", stdout);
  std::fputs("\t--help\t\t print this text, and end\n", stdout);
  std::fputs(
      "The guide: docs/guide.md in the source, /usr/share/doc/brovanta/guide.md from the Debian "
      "package, guide.txt in the Windows zip.\n",
      stdout);
}
