// SPDX-License-Identifier: Apache-2.0
// The program's front end seen from outside: texts, exit status, types,
// limits and the output directory, run in a sandbox with no converter.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "engines/converter-names.h"
#include "host/platform.h"
#include "support/test-support.h"

namespace {

// The version is the package's, project() in CMakeLists.txt.
const char kBanner[] = "Brovanta, version " BROVANTA_PACKAGE_VERSION
                       ", by Tarnvel on 23 May 2005\n"
                       "Brovanta is an extended shell of some graphics converters.\n";

const char kUsage[] =
    "Usage : Brovanta [options] in_file [options] out_file [options]\n"
    "Options :\n"
    "\t-about\t\t What can Brovanta do?\n"
    "\t-ns\t\t do not search subdirectries (default)\n"
    "\t-s\t\t search subdirectries\n"
    "\t-skip\t\t skip existent output files (default)\n"
    "\t-overwrite\t overwrite existent output files\n"
    "\t-im\n"
    "\t-imagemagick\t use ImageMagick as convert engine\n"
    "\t-gs\n"
    "\t-ghostscript\t use official GhostScript as convert engine\n"
    "\t-iv\n"
    "\t-irfanview\t use IrfanView32 as convert engine\n"
    "\t-itype=\t\t redefine the type of input image(s)\n"
    "\t-otype=\t\t redefine the type of output image(s)\n"
    "\t-iconvert=\t redefine the file name of convert.exe in ImageMagick"
    "\tany options and switches in ImageMagick and GhostScript\n"
    "Example: Brovanta -s -gs -sDEVICE=jpeggray -overwrite D:\\*.eps E:\\temp\\*.jpg\n";

const char kAbout[] =
    "It adds the following functions to convert.exe of ImageMagick:\n"
    "1) Support to wildcard characters \"*\" and \"?\";\n"
    "2) Better support to (e)ps2pdf and pdf2(e)ps (via Ghostscript);\n"
    "3) Automatic support of multi-page ps/pdf files;\n"
    "4) Support of creating new target directories;\n"
    "5) Support of searching all subdirectories;\n"
    "6) Support of skipping existing file(s).\n"
    "7) Support of eps.gz via pacomp in PowerArchiver Command Line.\n"
    "To use it, either ImageMagick or Ghostscript should be installed.\n"
    "Please send questions and error reports by e-mail to brovanta@example.org.\n"
    "See https://www.example.org/brovanta/ for more information on Brovanta.\n";

}  // namespace

TEST(FrontEnd, UsageAndAboutTexts) {
  const std::string usage = std::string(kBanner) + kUsage;
  const std::string about = std::string(kBanner) + kAbout;
  // The usage text answers a command that is no job (status 1); the about
  // text is what was asked for (status 0).
  // clang-format off
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int status;
  } cases[] = {
      {{}, usage, 1},
      // Options alone are no job.
      {{"-s", "-resize", "50%"}, usage, 1},
      {{"-s", "-about"}, about, 0},
      // "-about" wins wherever it stands, and nothing is converted.
      {{"a.jpg", "out/b.png", "-ABOUT"}, about, 0},
      {{"-About", "a.jpg", "b.png"}, about, 0},
      // A value is never an option, so this is no "-about".
      {{"-label", "-about"}, usage, 1},
  };
  // clang-format on
  Sandbox sandbox;
  for (const Case& c : cases) {
    RunResult result = sandbox.run(c.args);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, c.status);
  }
  EXPECT_FALSE(pathExists(sandbox.at("out")));
}

// "--help" gives the usage text, then the options it does not name and
// where the guide is; like the bare usage text it answers no job (status 1).
TEST(FrontEnd, HelpTextFollowsTheUsageText) {
  const std::string usage = std::string(kBanner) + kUsage;
  // clang-format off
  struct Case {
    std::vector<std::string> args;
    bool help;  // else the bare usage text
  } cases[] = {
      {{"--help"}, true},
      // It wins wherever it stands, and nothing is converted.
      {{"a.jpg", "out/b.png", "--HELP"}, true},
      {{"-s", "--Help", "a.jpg", "out/b.png"}, true},
      // A value is never an option.
      {{"-label", "--help"}, false},
  };
  // clang-format on
  Sandbox sandbox;
  writeFile(sandbox.at("a.jpg"), "x");
  for (const Case& c : cases) {
    RunResult result = sandbox.run(c.args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "");
    if (!c.help) {
      EXPECT_EQ(result.output, usage);
      continue;
    }
    ASSERT_GT(result.output.size(), usage.size()) << result.output;
    EXPECT_EQ(result.output.compare(0, usage.size(), usage), 0) << result.output;
    EXPECT_NE(result.output.find("\nThe guide: docs/guide.md"), std::string::npos) << result.output;
  }
  EXPECT_FALSE(pathExists(sandbox.at("out")));
}

// The option words of a text: each word after a tab or a backquote that
// starts with "-", up to a "=" (kept) or the end of the word.
std::set<std::string> optionWords(const std::string& text) {
  std::set<std::string> words;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '-' || (at > 0 && text[at - 1] != '\t' && text[at - 1] != '`')) continue;
    std::size_t end = at + 1;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-')) {
      ++end;
    }
    if (end < text.size() && text[end] == '=') ++end;
    if (end - at > 1) words.insert(text.substr(at, end - at));
    at = end - 1;
  }
  return words;
}

// What "--help" lists and the README's option table name the same options.
TEST(FrontEnd, HelpAndTheReadmeOptionTableNameTheSameOptions) {
  Sandbox sandbox;
  const std::string help = sandbox.run({"--help"}).output;
  // Each option of the help text starts a line after a tab.
  const std::set<std::string> helpOptions = optionWords(help);
  const std::string readme = readFile(nativePath(BROVANTA_SOURCE_DIR "/README.md"));
  const std::size_t table = readme.find("\n| Option |");
  ASSERT_NE(table, std::string::npos);
  // The table's rows, up to the first line that is not one; each row's
  // first cell names its options in backquotes.
  std::set<std::string> readmeOptions;
  for (std::size_t row = readme.find('\n', table + 1) + 1;
       row < readme.size() && readme[row] == '|'; row = readme.find('\n', row) + 1) {
    const std::size_t cellEnd = readme.find('|', row + 1);
    for (const std::string& word : optionWords(readme.substr(row, cellEnd - row))) {
      readmeOptions.insert(word);
    }
  }
  EXPECT_EQ(readmeOptions.count("-jobs="), 1u);
  EXPECT_EQ(helpOptions, readmeOptions);
}

// The about text, the manual page and the package name one version: the
// manual page's title line names the version the program prints.
TEST(FrontEnd, AboutTextAndManualPageNameThePackageVersion) {
  Sandbox sandbox;
  const std::string about = sandbox.run({"-about"}).output;
  const std::string prefix = "Brovanta, version ";
  ASSERT_EQ(about.compare(0, prefix.size(), prefix), 0) << about;
  const std::string version =
      about.substr(prefix.size(), about.find(',', prefix.size()) - prefix.size());
  EXPECT_EQ(version, BROVANTA_PACKAGE_VERSION);

  const std::string page = readFile(nativePath(BROVANTA_MANUAL_PAGE));
  const std::size_t title = page.find(".TH ");
  ASSERT_NE(title, std::string::npos) << BROVANTA_MANUAL_PAGE;
  // .TH BROVANTA 1 "date" "Brovanta VERSION" "User Commands"
  const std::string titleLine = page.substr(title, page.find('\n', title) - title);
  EXPECT_NE(titleLine.find(" \"Brovanta " + version + "\" "), std::string::npos) << titleLine;
}

TEST(FrontEnd, TypesAndLimitsEndTheRunBeforeAnythingIsCreated) {
  const std::string longName(kMaxPathLength, 'n');
  // clang-format off
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"x", "out/y.png"}, "Unknown type of input image(s)!\n"},
      {{"x.eps"}, "Unknown type of output image(s)!\n"},
      {{"x.eps", "out/y"}, "Unknown type of output image(s)!\n"},
      // An empty -itype= leaves the extension to decide.
      {{"-itype=", "x", "out/y.png"}, "Unknown type of input image(s)!\n"},
      {{"x.abcdefghijkl", "out/y.png"},
       "Error: The input type abcdefghijkl is longer than 11 characters!\n"},
      {{"-otype=abcdefghijkl", "x.eps", "out/y.png"},
       "Error: The output type abcdefghijkl is longer than 11 characters!\n"},
      {{longName + ".eps", "out/y.png"},
       "Error: The input file specification " + longName + ".eps is longer than " +
           std::to_string(kMaxPathLength) + " characters!\n"},
      {{"x.eps", "out/" + longName},
       "Error: The output file specification " + nativePath("out/") + longName +
           " is longer than " + std::to_string(kMaxPathLength) + " characters!\n"},
      {{"-iconvert=" + std::string(264, 'c'), "x.eps", "out/y.png"},
       "Error: The converter file name " + std::string(264, 'c') +
           " is longer than 263 characters!\n"},
  };
  // clang-format on
  Sandbox sandbox;
  for (Case& c : cases) {
    for (std::string& arg : c.args) arg = nativePath(arg);
    RunResult result = sandbox.run(c.args);
    EXPECT_EQ(result.output, c.output) << c.args[0];
    EXPECT_EQ(result.exitStatus, 1);
  }
  EXPECT_FALSE(pathExists(sandbox.at("out")));
}

TEST(FrontEnd, ATypeOfElevenCharactersIsAccepted) {
  Sandbox sandbox;
  RunResult result = sandbox.run({"x.abcdefghijk", nativePath("out/y.png")});
  EXPECT_EQ(result.output.find("longer than"), std::string::npos) << result.output;
  EXPECT_TRUE(pathExists(sandbox.at("out")));
}

TEST(FrontEnd, OutputDirectoryIsCreatedOrReportedBeforeTheEngineIsChosen) {
  Sandbox sandbox;
  writeFile(sandbox.at("taken"), "a file");
  // clang-format off
  struct Case {
    std::string output;  // the output specification, with "/"
    std::string printed;  // what the directory step prints (no new line)
    const char* created;  // directory that exists afterwards, or nullptr
  } cases[] = {
      {"made/b.png", "", "made"},
      // Beside the input: nothing is created.
      {"b.png", "", nullptr},
      {"deep/er/b.png", "The parent path of output directory " + nativePath("deep/er/") +
                            " does not exists!",
       nullptr},
      // A file of that name counts as an existing directory.
      {"taken/b.png", "", nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    RunResult result = sandbox.run({"a.jpg", nativePath(c.output)});
    // What follows comes from later steps; the message has no new line.
    EXPECT_EQ(result.output.substr(0, c.printed.size()), c.printed) << c.output;
    if (!c.printed.empty()) {
      EXPECT_NE(result.output[c.printed.size()], '\n');
    }
    if (c.created != nullptr) {
      EXPECT_TRUE(pathExists(sandbox.at(c.created)));
    }
    EXPECT_EQ(result.exitStatus, 1);
  }
  EXPECT_FALSE(pathExists(sandbox.at("deep")));
}

#ifndef _WIN32
TEST(FrontEnd, OtherFailuresToCreateTheOutputDirectoryAreReported) {
  // A name longer than a directory entry may be is refused by the host.
  Sandbox sandbox;
  const std::string tooLong(300, 'd');
  RunResult result = sandbox.run({"a.jpg", tooLong + "/b.png"});
  const std::string printed = "Failed to create the output directory " + tooLong + "/!";
  EXPECT_EQ(result.output.substr(0, printed.size()), printed);
  EXPECT_EQ(result.exitStatus, 1);
}
#endif

TEST(FrontEnd, MoreThanTwoFileSpecificationsAreAnUnquotedWildcardWhereTheShellExpands) {
  // What the shell makes of in/*.jpg out/*.png when in/ holds a.jpg and
  // b.jpg and out/ holds a.png and b.png.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  makeDirectories(sandbox.at("in"));
  makeDirectories(sandbox.at("out"));
  for (const char* name : {"in/a.jpg", "in/b.jpg", "out/a.png", "out/b.png"}) {
    writeFile(sandbox.at(name), name);
  }
  RunResult result = sandbox.run({nativePath("in/a.jpg"), nativePath("in/b.jpg"),
                                  nativePath("out/a.png"), nativePath("out/b.png"), "-s"});
  if (kShellExpandsWildcards) {
    EXPECT_EQ(result.output,
              "Error: 4 file specifications were given, but only an input and an output are "
              "taken; put wildcards in quotes ('*.jpg') so that the shell does not expand "
              "them!\n");
    EXPECT_TRUE(sandbox.calls().empty());
    EXPECT_EQ(readFile(sandbox.at("out/b.png")), "out/b.png");
  } else {
    // cmd.exe expands nothing: the last one wins.
    // out/b.png exists: the converter writes it in its temporary directory.
    ASSERT_EQ(sandbox.calls().size(), 1u) << result.output;
    std::vector<std::string> args = sandbox.calls()[0].args;
    for (std::string& arg : args) arg = withoutTemporaryDirectories(arg);
    EXPECT_EQ(args, (std::vector<std::string>{nativePath("in/a.jpg"), nativePath("out/b.png")}));
  }
  // Refused with an error line, or converted.
  EXPECT_EQ(result.exitStatus, kShellExpandsWildcards ? 1 : 0);

  // Two specifications, and empty arguments besides, are a job as before.
  result = sandbox.run({"", nativePath("in/a.jpg"), "", nativePath("out/c.png")});
  EXPECT_EQ(sandbox.calls().size(), kShellExpandsWildcards ? 1u : 2u) << result.output;
}

TEST(FrontEnd, ImageMagicksOptionsKeepTheirValues) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::vector<std::string> received;
  } cases[] = {
      {"an option the oldest list lacks", {"-extent", "300x300", "in.jpg", "out.png"},
       {"-extent", "300x300", "in.jpg", "out.png"}},
      {"two values", {"in.jpg", "-distort", "SRT", "0.5 20", "out.png"},
       {"-distort", "SRT", "0.5 20", "in.jpg", "out.png"}},
      {"a plus form without values", {"-crop", "200x100+10+10", "+repage", "in.jpg", "out.png"},
       {"-crop", "200x100+10+10", "+repage", "in.jpg", "out.png"}},
      {"a plus form with a value", {"in.jpg", "+profile", "*", "out.png"},
       {"+profile", "*", "in.jpg", "out.png"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    writeFile(sandbox.at("in.jpg"), "jpeg");
    RunResult result = sandbox.run(c.args);
    ASSERT_EQ(sandbox.calls().size(), 1u) << c.why << "\n" << result.output;
    EXPECT_EQ(sandbox.calls()[0].args, c.received) << c.why;
  }

  // In a batch the value is no output specification.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/a.jpg"), "jpeg");
  RunResult result =
      sandbox.run({"-thumbnail", "200x200", nativePath("in/*.jpg"), nativePath("out/*.png")});
  ASSERT_EQ(sandbox.calls().size(), 1u) << result.output;
  EXPECT_EQ(sandbox.calls()[0].args,
            (std::vector<std::string>{"-thumbnail", "200x200", nativePath("in/a.jpg"),
                                      nativePath("out/a.png")}));
}

TEST(FrontEnd, AnOutputWithoutABaseNameIsNamedAfterItsInput) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("eps"));
  for (const char* name : {"x.eps", "eps/y.eps", "eps/z.eps"}) writeFile(sandbox.at(name), "%!PS");
  const std::string base = std::string(">>>\"") + kGhostscriptFileName +
                           " -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=pdfwrite";

  RunResult result = sandbox.run({"x.eps", "-otype=pdf"});
  EXPECT_EQ(result.output, base +
                               " \"-sOutputFile=x.pdf\" \"x.eps\"\"...\n"
                               "<<<x.eps => x.pdf has been finished.\n");
  EXPECT_TRUE(pathExists(sandbox.at("x.pdf")));

  // A wildcard input converts every file beside itself; no wildcard
  // warning, as no output name was given.
  result = sandbox.run({nativePath("eps/*.eps"), "-otype=pdf"});
  EXPECT_EQ(result.output.find("Warning"), std::string::npos) << result.output;
  EXPECT_TRUE(pathExists(sandbox.at("eps/y.pdf"))) << result.output;
  EXPECT_TRUE(pathExists(sandbox.at("eps/z.pdf"))) << result.output;

  // A directory and a type alone name the output after its input too.
  result = sandbox.run({"x.eps", nativePath("out/.png"), "-gs"});
  EXPECT_TRUE(pathExists(sandbox.at("out/x.png"))) << result.output;
  EXPECT_FALSE(pathExists(sandbox.at("out/.png")));
}

// An option one slip from the program's own is handed on all the same; a
// warning line, before anything else, names the option meant, and the
// exit status stays that of the run.
TEST(FrontEnd, ASlipInAnOptionIsHandedOnWithAWarningFirst) {
  const std::string warning =
      "Warning: -Overwirte is handed on to the converter; did you mean -overwrite?\n";
  for (const bool dryRun : {false, true}) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    writeFile(sandbox.at("in.jpg"), "jpeg");
    std::vector<std::string> args = {"in.jpg", "-Overwirte", "out.png"};
    if (dryRun) args.insert(args.begin(), "-n");
    RunResult result = sandbox.run(args);
    EXPECT_EQ(result.output.compare(0, warning.size(), warning), 0) << result.output;
    EXPECT_EQ(result.output.find(warning, 1), std::string::npos) << result.output;
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    if (!dryRun) {
      ASSERT_EQ(sandbox.calls().size(), 1u) << result.output;
      EXPECT_EQ(sandbox.calls()[0].args,
                (std::vector<std::string>{"-Overwirte", "in.jpg", "out.png"}));
    }
  }
  // It also explains what the slip causes: here no output type.
  Sandbox sandbox;
  RunResult result = sandbox.run({"in.jpg", "-otyp=png"});
  EXPECT_EQ(result.output,
            "Warning: -otyp=png is handed on to the converter; did you mean -otype=TYPE?\n"
            "Unknown type of output image(s)!\n");
  EXPECT_EQ(result.exitStatus, 1);
}
