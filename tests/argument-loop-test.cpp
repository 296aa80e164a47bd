// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "cli/argument-loop.h"
#include "host/platform.h"

namespace {

struct Parsed {
  ConversionSettings settings;
  CommandLine commandLine;
};

Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  readArguments(args, parsed.settings, &parsed.commandLine);
  return parsed;
}

}  // namespace

TEST(ReadArguments, OptionsMatchInAnyCaseAndTheLastOneWins) {
  Parsed p = parse({"-S", "-Overwrite", "-gs", "-IM", "a.jpg", "b.png"});
  EXPECT_TRUE(p.settings.searchSubdirectories);
  EXPECT_FALSE(p.settings.skipExisting);
  EXPECT_EQ(p.settings.engine, EngineKind::ImageMagick);

  p = parse({"-s", "-ns", "-overwrite", "-skip", "-iv", "-i-view", "-ghostscript"});
  EXPECT_FALSE(p.settings.searchSubdirectories);
  EXPECT_TRUE(p.settings.skipExisting);
  EXPECT_EQ(p.settings.engine, EngineKind::Ghostscript);

  p = parse({"-irfanview", "-i-view"});
  EXPECT_EQ(p.settings.engine, EngineKind::IrfanView);
}

TEST(ReadArguments, SkipOverwriteAndUpdateExcludeEachOtherAndTheLastOneWins) {
  // clang-format off
  struct Case {
    std::vector<std::string> args;
    bool skipExisting;
    bool updateOutdated;
  } cases[] = {
      {{}, true, false},
      {{"-Update"}, true, true},
      {{"-update", "-overwrite"}, false, false},
      {{"-overwrite", "-update"}, true, true},
      {{"-update", "-skip"}, true, false},
      {{"-skip", "-update"}, true, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"a.jpg", "b.png"});
    Parsed p = parse(args);
    EXPECT_EQ(p.settings.skipExisting, c.skipExisting) << args[0];
    EXPECT_EQ(p.settings.updateOutdated, c.updateOutdated) << args[0];
    // "-update" takes no value: the file specifications stay.
    EXPECT_EQ(p.commandLine.inputSpec, "a.jpg");
    EXPECT_EQ(p.settings.passThroughOptions, "");
  }
}

TEST(ReadArguments, ValueOptionsKeepTheirValueCaseOnlyWhereTheHostDoes) {
  Parsed p = parse({"-ITYPE=PNG", "-otype=Tif", "-iconvert=IMConvert.exe", "-itype=ps"});
  EXPECT_EQ(p.settings.inputType, "ps");
  EXPECT_EQ(p.settings.outputType, kFoldCase ? "tif" : "Tif");
  EXPECT_EQ(p.settings.converterFileName, kFoldCase ? "imconvert.exe" : "IMConvert.exe");

  // An empty value leaves the type empty, for the extension to decide.
  p = parse({"-itype=png", "-itype="});
  EXPECT_EQ(p.settings.inputType, "");
}

TEST(ReadArguments, FileSpecifications) {
  // clang-format off
  struct Case {
    std::vector<std::string> args;
    const char* input;
    const char* output;
  } cases[] = {
      // The last specification after the first is the output.
      {{"a.jpg", "b.png", "c.gif"}, "a.jpg", "c.gif"},
      // A plus sign and a digit make no option; named with a directory, a
      // name that begins with a plus sign is a file.
      {{"a.jpg", "+5.png"}, "a.jpg", "+5.png"},
      {{"./+x.jpg", "+"}, "./+x.jpg", "+"},
      // An empty argument leaves the input empty, then empties the output.
      {{"", "a.jpg", "b.png", ""}, "a.jpg", ""},
      // Options and @files are never specifications.
      {{"-trim", "@files.txt", "a.jpg"}, "a.jpg", ""},
      {{"Photo.JPG", "Thumb.PNG"}, kFoldCase ? "photo.jpg" : "Photo.JPG",
       kFoldCase ? "thumb.png" : "Thumb.PNG"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.commandLine.inputSpec, c.input);
    EXPECT_EQ(p.commandLine.outputSpec, c.output);
  }
}

TEST(ReadArguments, HandsOnUnknownOptionsWithTheirValues) {
  // clang-format off
  struct Case {
    std::vector<std::string> args;
    const char* options;
    const char* input;
  } cases[] = {
      {{"-resize", "50%", "in.jpg", "out.png"}, " -resize 50%", "in.jpg"},
      // A value is never matched as an option nor taken for a file.
      {{"-size", "-S", "in.jpg"}, " -size -S", "in.jpg"},
      {{"-fill", "Red", "in.jpg"}, " -fill Red", "in.jpg"},
      {{"-font", "in.jpg", "out.png"}, " -font in.jpg", "out.png"},
      // Handed-on arguments keep their typed case.
      {{"-sDEVICE=jpeggray", "-dSAFER"}, " -sDEVICE=jpeggray -dSAFER", ""},
      // A value option as the last argument takes nothing.
      {{"in.jpg", "-size"}, " -size", "in.jpg"},
      // "-itype" without "=" is no option of ours.
      {{"-itype", "png"}, " -itype", "png"},
      // Arguments that hold blanks or tabs, or are empty, stay one argument.
      {{"-fill", "dark red", "-label", ""}, " -fill \"dark red\" -label \"\"", ""},
      // Double quotes of their own, and backslashes before a closing quote,
      // are escaped so that the converter gets the argument as typed.
      {{"-draw", "text 0,0 \"Hi there\"", "-font", "C:\\My Fonts\\", "-x\"y"},
       " -draw \"text 0,0 \\\"Hi there\\\"\" -font \"C:\\My Fonts\\\\\" \"-x\\\"y\"",
       ""},
      // Characters cmd acts on outside double quotes are put inside them.
      {{"-resize", "10x10>", "-label", "a&b", "-x<y|z^"},
       " -resize \"10x10>\" -label \"a&b\" \"-x<y|z^\"", ""},
      {{"-", "@list"}, " - @list", ""},
      // Options of today's ImageMagick, some with two values.
      {{"-extent", "300x300", "in.jpg"}, " -extent 300x300", "in.jpg"},
      {{"-distort", "SRT", "0.5 20", "in.jpg"}, " -distort SRT \"0.5 20\"", "in.jpg"},
      {{"-set", "comment", "x", "in.jpg"}, " -set comment x", "in.jpg"},
      // A plus sign and a letter make an ImageMagick option, with the
      // values of its plus form.
      {{"-crop", "200x100+10+10", "+repage", "in.jpg"}, " -crop 200x100+10+10 +repage",
       "in.jpg"},
      {{"+profile", "icc", "+Write", "a.png", "in.jpg"}, " +profile icc +Write a.png", "in.jpg"},
      {{"+distort", "SRT", "30", "in.jpg"}, " +distort SRT 30", "in.jpg"},
      // Two values missing at the end: nothing is waited for.
      {{"in.jpg", "-annotate", "+0+0"}, " -annotate +0+0", "in.jpg"},
      // Other tools' job counts keep their numbers, which name no file.
      {{"--jobs", "2", "in.jpg"}, " --jobs 2", "in.jpg"},
      {{"-j", "4", "in.jpg"}, " -j 4", "in.jpg"},
      {{"-j", "in.jpg"}, " -j", "in.jpg"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.settings.passThroughOptions, c.options);
    EXPECT_EQ(p.commandLine.inputSpec, c.input);
    EXPECT_TRUE(p.commandLine.overflowError.empty());
  }
}

// A slip of one edit in an option of the program's own is handed on as
// every unknown option is, with a warning that names the option meant.
TEST(ReadArguments, OptionsOneSlipFromOurOwnAreHandedOnWithAWarning) {
  // clang-format off
  struct Case {
    std::vector<std::string> args;
    const char* options;
    const char* warnings;
  } cases[] = {
      // One character removed, added, replaced, or two swapped.
      {{"-job=2"}, " -job=2", "-job=2 is handed on to the converter; did you mean -jobs=N?"},
      {{"--jobs=2"}, " --jobs=2", "--jobs=2 is handed on to the converter; did you mean -jobs=N?"},
      {{"-jobs"}, " -jobs", "-jobs is handed on to the converter; did you mean -jobs=N?"},
      {{"-updat"}, " -updat", "-updat is handed on to the converter; did you mean -update?"},
      {{"-overwirte"}, " -overwirte",
       "-overwirte is handed on to the converter; did you mean -overwrite?"},
      {{"-Overwrite2"}, " -Overwrite2",
       "-Overwrite2 is handed on to the converter; did you mean -overwrite?"},
      {{"-ghostscrpit"}, " -ghostscrpit",
       "-ghostscrpit is handed on to the converter; did you mean -ghostscript?"},
      {{"-reprot=run.jsonl"}, " -reprot=run.jsonl",
       "-reprot=run.jsonl is handed on to the converter; did you mean -report=FILE?"},
      {{"-itype", "png"}, " -itype",
       "-itype is handed on to the converter; did you mean -itype=TYPE?"},
      {{"-ITYP=png"}, " -ITYP=png",
       "-ITYP=png is handed on to the converter; did you mean -itype=TYPE?"},
      {{"-xtype=png"}, " -xtype=png",
       "-xtype=png is handed on to the converter; did you mean -itype=TYPE or -otype=TYPE?"},
      {{"-gsx"}, " -gsx", "-gsx is handed on to the converter; did you mean -gs?"},
      // How make, xargs and GNU parallel ask for conversions at once.
      {{"-j2"}, " -j2", "-j2 is handed on to the converter; did you mean -jobs=N?"},
      {{"-J"}, " -J", "-J is handed on to the converter; did you mean -jobs=N?"},
      {{"-P2"}, " -P2", "-P2 is handed on to the converter; did you mean -jobs=N?"},
      {{"--jobs", "2"}, " --jobs 2", "--jobs is handed on to the converter; did you mean -jobs=N?"},
      {{"-removegon"}, " -removegon",
       "-removegon is handed on to the converter; did you mean -removegone?"},
      // One line for each, in order.
      {{"-skp", "-abot"}, " -skp -abot",
       "-skp is handed on to the converter; did you mean -skip?\n"
       "Warning: -abot is handed on to the converter; did you mean -about?"},
      // Two slips, or the converters' short switches, which are one edit
      // from "-s" and "-n": no warning.
      {{"-jbo=2", "-upd"}, " -jbo=2 -upd", ""},
      {{"-q", "-o", "-r300", "--s", "-nn", "-P", "-P-"}, " -q -o -r300 --s -nn -P -P-", ""},
      // The converters' own options, and values, which are no options.
      {{"-type", "Grayscale", "-size", "-skp", "-sample", "50%", "-repage", "+update"},
       " -type Grayscale -size -skp -sample 50% -repage +update", ""},
      {{"-sDEVICE=png16m", "-dSAFER", "@jobs", "-"}, " -sDEVICE=png16m -dSAFER @jobs -", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.settings.passThroughOptions, c.options);
    const std::string warnings =
        *c.warnings == '\0' ? "" : std::string("Warning: ") + c.warnings + "\n";
    EXPECT_EQ(p.commandLine.resemblanceWarnings, warnings) << c.args[0];
  }
}

TEST(ReadArguments, AboutStopsTheLoop) {
  Parsed p = parse({"a.jpg", "-ABOUT", "-s", "b.png"});
  EXPECT_TRUE(p.commandLine.about);
  EXPECT_FALSE(p.settings.searchSubdirectories);
  EXPECT_EQ(p.commandLine.outputSpec, "");
  // As a value it is no option.
  p = parse({"-label", "-about"});
  EXPECT_FALSE(p.commandLine.about);
}

TEST(ReadArguments, HandedOnOptionsNeverGrowPastTheirCapacity) {
  // 26 pieces of " -xxxxxxxx" (10 characters) fill 260; the next does not fit.
  std::vector<std::string> args(26, "-xxxxxxxx");
  Parsed p = parse(args);
  EXPECT_EQ(p.settings.passThroughOptions.size(), 260u);
  EXPECT_TRUE(p.commandLine.overflowError.empty());

  args.push_back("-y");  // 263 exactly: fits
  p = parse(args);
  EXPECT_EQ(p.settings.passThroughOptions.size(), kFieldCapacity);
  EXPECT_TRUE(p.commandLine.overflowError.empty());

  args.push_back("-z");
  args.push_back("in.jpg");
  p = parse(args);
  EXPECT_EQ(p.settings.passThroughOptions.size(), kFieldCapacity);
  EXPECT_EQ(p.commandLine.overflowError,
            "Error: The options handed on to the converter would be longer than 263 characters "
            "at the argument -z!\n");
  EXPECT_EQ(p.commandLine.inputSpec, "in.jpg");
}
