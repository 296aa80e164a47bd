// SPDX-License-Identifier: Apache-2.0
// Texts at and over their limits, end to end: each gives its clear line,
// nothing is cut, nothing crashes, and the run goes on where it can.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "cli/value-options.h"
#include "core/conversion-settings.h"
#include "engines/converter-names.h"
#include "host/platform.h"
#include "jobs/run-plan.h"
#include "support/convert-one-file.h"
#include "support/test-support.h"

namespace {

const std::string IM = kImageMagickFileName;
const std::string GS = kGhostscriptFileName;

// A path text of exactly length characters that names the file name in
// the current directory: the current-directory text repeated in front.
std::string pathOfLength(std::size_t length, const std::string& name) {
  const std::string here = kCurrentDirText;
  std::string text;
  while (text.size() + here.size() + name.size() <= length) text += here;
  // A remainder of one is taken up by a doubled separator, which names the
  // same directory.
  if (text.size() + name.size() < length) text.insert(1, 1, kDirSeparator);
  return text + name;
}

// How a conversion to an output path at the limit ends.
#ifdef _WIN32
const char kOutputAtLimitEnd[] = " has been finished.\n";
#else
const char kOutputAtLimitEnd[] = " has failed: no output was written!\n";
#endif

std::string limitText(std::size_t limit) { return std::to_string(limit) + " characters!\n"; }

}  // namespace

TEST(Limits, FileSpecificationsAtAndOverThePathLimit) {
  const std::string inputAtLimit = pathOfLength(kMaxPathLength, "a.jpg");
  const std::string inputOverLimit = pathOfLength(kMaxPathLength + 1, "a.jpg");
  const std::string outputAtLimit = pathOfLength(kMaxPathLength, "b.png");
  const std::string outputOverLimit = pathOfLength(kMaxPathLength + 1, "b.png");
  ASSERT_EQ(inputAtLimit.size(), kMaxPathLength);
  ASSERT_EQ(inputOverLimit.size(), kMaxPathLength + 1);
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string lastLine;
    std::vector<std::string> received;  // the arguments of the one call; none when empty
  } cases[] = {
      {"an input at the limit reaches the converter whole",
       {"-im", inputAtLimit, nativePath("out/b.png")},
       "<<<" + inputAtLimit + " => " + nativePath("out/b.png") + " has been finished.\n",
       {inputAtLimit, nativePath("out/b.png")}},
      {"one character more ends the run before anything runs", {"-im", inputOverLimit, "b.png"},
       "Error: The input file specification " + inputOverLimit + " is longer than " +
           limitText(kMaxPathLength),
       {}},
      {"an output at the limit reaches the converter whole. POSIX takes one character less, "
       "so nothing can be written there, and that is reported; Windows drops the \".\\\" "
       "of the path before it measures it",
       {"-im", "a.jpg", outputAtLimit},
       "<<<a.jpg => " + outputAtLimit +
           kOutputAtLimitEnd,
       {"a.jpg", outputAtLimit}},
      {"an output over the limit ends the run", {"-im", "a.jpg", outputOverLimit},
       "Error: The output file specification " + outputOverLimit + " is longer than " +
           limitText(kMaxPathLength),
       {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    writeFile(sandbox.at("a.jpg"), "jpeg");
    RunResult result = sandbox.run(c.args);
    ASSERT_GE(result.output.size(), c.lastLine.size()) << c.why;
    EXPECT_EQ(result.output.substr(result.output.size() - c.lastLine.size()), c.lastLine) << c.why;
    std::vector<FakeCall> calls = sandbox.calls();
    if (c.received.empty()) {
      EXPECT_TRUE(calls.empty()) << c.why;
    } else {
      ASSERT_EQ(calls.size(), 1u) << c.why;
      EXPECT_EQ(calls[0].args, c.received) << c.why;
    }
    // Converted, or ended with an error line; the output at the limit that
    // POSIX cannot write is a failed conversion.
    const bool finished = c.lastLine.find("has been finished.") != std::string::npos;
    EXPECT_EQ(result.exitStatus, finished ? 0 : 1) << c.why;
  }
}

TEST(Limits, TypesOfElevenAndTwelveCharacters) {
  const std::string eleven = "abcdefghijk";
  const std::string twelve = eleven + "l";
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string output;  // the whole output
    std::vector<std::string> received;
  } cases[] = {
      {"eleven characters from the extensions", {"-im", "a." + eleven, "b." + eleven},
       ">>>\"" + IM + "  \"a." + eleven + "\" \"b." + eleven + "\"\"...\n<<<a." + eleven +
           " => b." + eleven + " has been finished.\n",
       {"a." + eleven, "b." + eleven}},
      {"eleven characters from -itype= and -otype=",
       {"-im", "-itype=" + eleven, "-otype=" + eleven, "a", "b"},
       ">>>\"" + IM + "  \"a." + eleven + "\" \"b." + eleven + "\"\"...\n<<<a." + eleven +
           " => b." + eleven + " has been finished.\n",
       {"a." + eleven, "b." + eleven}},
      {"twelve in the input's extension", {"-im", "a." + twelve, "b.png"},
       "Error: The input type " + twelve + " is longer than 11 characters!\n", {}},
      {"twelve in -itype=, which wins over the extension", {"-im", "-itype=" + twelve, "a.jpg", "b.png"},
       "Error: The input type " + twelve + " is longer than 11 characters!\n", {}},
      {"twelve in the output's extension", {"-im", "a.jpg", "b." + twelve},
       "Error: The output type " + twelve + " is longer than 11 characters!\n", {}},
      {"twelve in -otype=", {"-im", "-otype=" + twelve, "a.jpg", "b"},
       "Error: The output type " + twelve + " is longer than 11 characters!\n", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    writeFile(sandbox.at("a." + eleven), "image");
    RunResult result = sandbox.run(c.args);
    EXPECT_EQ(result.output, c.output) << c.why;
    std::vector<std::vector<std::string>> calls;
    for (const FakeCall& call : sandbox.calls()) calls.push_back(call.args);
    EXPECT_EQ(calls, c.received.empty() ? std::vector<std::vector<std::string>>{}
                                        : std::vector<std::vector<std::string>>{c.received})
        << c.why;
  }
}

TEST(Limits, EveryValueOptionWithItsValueCannotAllBeHandedOn) {
  // The converter options that take a value ("-update" is the program's
  // own). Each is followed by a value
  // that would otherwise be taken for a file specification; all of them
  // together are far more than the handed-on options hold, so the run ends
  // at the first argument that does not fit, naming it, before anything
  // is created or run.
  const std::vector<std::string> valueOptions = {
      "-affine",       "-authenticate",  "-backdrop",     "-background",
      "-blue-primary", "-blur",          "-border",       "-bordercolor",
      "-borderwidth",  "-box",           "-cache",        "-channel",
      "-charcoal",     "-chop",          "-colorize",     "-colormap",
      "-colors",       "-colorspace",    "-comment",      "-compose",
      "-compress",     "-convolve",      "-crop",         "-cycle",
      "-debug",        "-delay",         "-density",      "-depth",
      "-displace",     "-display",       "-dispose",      "-dissolve",
      "-draw",         "-edge",          "-emboss",       "-encoding",
      "-endian",       "-extract",       "-fill",         "-filter",
      "-font",         "-foreground",    "-format",       "-frame",
      "-fuzz",         "-gamma",         "-Gaussian",     "-geometry",
      "-gravity",      "-green-primary", "-iconGeometry", "-implode",
      "-intent",       "-interlace",     "-label",        "-lat",
      "-level",        "-limit",         "-list",         "-log",
      "-loop",         "-magnify",       "-map",          "-mask",
      "-mattecolor",   "-median",        "-mode",         "-modulate",
      "-morph",        "-noise",         "-opaque",       "-page",
      "-paint",        "-pause",         "-pen",          "-pointsize",
      "-preview",      "-process",       "-profile",      "-quality",
      "-raise",        "-red-primary",   "-region",       "-resize",
      "-roll",         "-rotate",        "-sample",       "-sampling-factor",
      "-scale",        "-scene",         "-scenes",       "-seed",
      "-segment",      "-shade",         "-shadow",       "-sharpen",
      "-shave",        "-shear",         "-size",         "-snaps",
      "-solarize",     "-spread",        "-stegano",      "-stroke",
      "-strokewidth",  "-swirl",         "-text-font",    "-texture",
      "-threshold",    "-tile",          "-title",        "-transparent",
      "-treedepth",    "-type",          "-units",        "-unsharp",
      "-view",         "-virtual-pixel", "-visual",       "-watermark",
      "-wave",         "-white-point",   "-window",       "-write",
  };
  ASSERT_EQ(valueOptions.size(), 124u);
  std::vector<std::string> args = {"-im"};
  std::string firstMisfit;
  std::size_t length = 0;
  for (const std::string& option : valueOptions) {
    // -limit takes two values, a resource and its limit.
    const int values = option == "-limit" ? 2 : 1;
    EXPECT_EQ(optionValueCount(option), values) << option;
    std::vector<std::string> pieces = {option};
    pieces.resize(1 + values, "x.png");
    for (const std::string& argument : pieces) {
      args.push_back(argument);
      length += 1 + argument.size();
      if (firstMisfit.empty() && length > kFieldCapacity) firstMisfit = argument;
    }
  }
  args.insert(args.end(), {"a.jpg", "out/b.png"});
  ASSERT_FALSE(firstMisfit.empty());

  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  RunResult result = sandbox.run(args);
  EXPECT_EQ(result.output,
            "Error: The options handed on to the converter would be longer than 263 characters "
            "at the argument " +
                firstMisfit + "!\n");
  EXPECT_TRUE(sandbox.calls().empty());
  EXPECT_FALSE(pathExists(sandbox.at("out")));
}

TEST(Limits, HandedOnOptionsAtAndOverTheirCapacity) {
  // 26 pieces " -xxxxxxxx" and " -y" make exactly 263 characters.
  std::vector<std::string> atCapacity(26, "-xxxxxxxx");
  atCapacity.push_back("-y");
  {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    std::vector<std::string> args = {"-im"};
    args.insert(args.end(), atCapacity.begin(), atCapacity.end());
    args.insert(args.end(), {"a.jpg", "b.png"});
    writeFile(sandbox.at("a.jpg"), "jpeg");
    RunResult result = sandbox.run(args);
    const std::string last = "<<<a.jpg => b.png has been finished.\n";
    ASSERT_GE(result.output.size(), last.size());
    EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last);
    std::vector<FakeCall> calls = sandbox.calls();
    ASSERT_EQ(calls.size(), 1u);
    std::vector<std::string> received = atCapacity;
    received.insert(received.end(), {"a.jpg", "b.png"});
    EXPECT_EQ(calls[0].args, received);
  }
  {
    // One more, even a short one, is refused whole: nothing is cut.
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    std::vector<std::string> args = {"-im"};
    args.insert(args.end(), atCapacity.begin(), atCapacity.end());
    args.insert(args.end(), {"-z", "a.jpg", "b.png"});
    RunResult result = sandbox.run(args);
    EXPECT_EQ(result.output,
              "Error: The options handed on to the converter would be longer than 263 "
              "characters at the argument -z!\n");
    EXPECT_TRUE(sandbox.calls().empty());
  }
}

TEST(Limits, ACommandOverItsCapacityIsNotRun) {
  // No run can reach the capacity: the longest command that the other
  // limits allow (a converter command and handed-on options of 263
  // characters each, two paths at the path limit and the fixed words of a
  // template) is far shorter. So the guard is tried here on one conversion
  // itself, with a converter command padded by blanks, which the command
  // interpreter drops between words.
  TempDir temp;
  const std::string directory = temp.path() + kDirSeparator;
  ScopedEnv log("FAKECONV_LOG", directory + "log");
#ifndef _WIN32
  // The built-in interpreter, whatever the environment of the tests holds.
  ScopedEnv noShell("COMSPEC", nullptr);
#endif
  RunPlan plan;
  plan.engine.kind = EngineKind::ImageMagick;
  plan.settings.inputType = "jpg";
  plan.settings.outputType = "png";
  const FileConversion file = {directory, "a", directory, "b", std::nullopt};
  const std::string fixedLength =
      "\"" + fakeConverterPath() + "  \"" + directory + "a.jpg\" \"" + directory + "b.png\"\"";
  ASSERT_LT(fixedLength.size(), kCommandLineCapacity);
  const std::string padding(kCommandLineCapacity - fixedLength.size(), ' ');

  plan.engine.command = fakeConverterPath() + padding;
  testing::internal::CaptureStdout();
  EXPECT_EQ(convertOneFile(plan, file), ConversionOutcome::Finished);
  std::string printed = testing::internal::GetCapturedStdout();
  // The echo is ">>>" + command + "...\n".
  EXPECT_EQ(printed.find('\n'), 3 + kCommandLineCapacity + 3) << printed;
  EXPECT_NE(printed.find(" has been finished.\n"), std::string::npos) << printed;
  EXPECT_TRUE(pathExists(directory + "b.png"));

  plan.engine.command += " ";
  testing::internal::CaptureStdout();
  EXPECT_EQ(convertOneFile(plan, file), ConversionOutcome::Failed);
  printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Error: The command for " + directory + "a.jpg would be longer than " +
                         limitText(kCommandLineCapacity));
  // The converter ran once: for the command at the capacity.
  EXPECT_EQ(readFile(directory + "log").find('\n'), readFile(directory + "log").size() - 1);
}

#ifndef _WIN32
namespace {

// Makes the chain of directories names[0]/names[1]/... below parent and a
// one-page file f.ps in each, working from directory handles, since the
// whole path is longer than the system takes at once.
void makeDeepChain(const std::string& parent, const std::vector<std::string>& names) {
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (const std::string& name : names) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << name;
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    int file = ::openat(fd, "f.ps", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    const char page[] = "%!PS-Adobe-3.0\n%%Pages: 1\n";
    ASSERT_EQ(::write(file, page, sizeof page - 1), static_cast<ssize_t>(sizeof page - 1));
    ::close(file);
  }
  ::close(fd);
}

// Removes name below the directory handle parent with all it holds, at any
// depth.
void removeTreeAt(int parent, const std::string& name) {
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  std::vector<std::string> children;
  if (DIR* dir = ::fdopendir(::dup(fd))) {
    while (struct dirent* item = ::readdir(dir)) {
      std::string child = item->d_name;
      if (child != "." && child != "..") children.push_back(child);
    }
    ::closedir(dir);
  }
  for (const std::string& child : children) removeTreeAt(fd, child);
  ::close(fd);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

TEST(Limits, ATreeDeeperThanThePathLimitIsWalkedAsFarAsItsPathsFit) {
  // Directories of 250 characters: in/ + 16 levels makes 4019 characters,
  // and the files of the 16th level fit on both sides (out/ is one longer).
  // The 17th level does not fit: it is passed over with its line, counted,
  // and the walk goes on with in/z/, which comes after the chain.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  const std::string name(250, 'd');
  const int fitting = static_cast<int>((kMaxPathLength - 9) / (name.size() + 1));
  ASSERT_EQ(fitting, 16);
  makeDirectories(sandbox.at("in/z"));
  writeFile(sandbox.at("in/z/f.ps"), "%!PS-Adobe-3.0\n%%Pages: 1\n");
  makeDeepChain(sandbox.at("in"), std::vector<std::string>(fitting + 1, name));

  RunResult result = sandbox.run({"-s", "-gs", "in/*.ps", "out/*.png"});

  auto converted = [](const std::string& in, const std::string& out) {
    return ">>>\"" + GS + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m \"-sOutputFile=" + out +
           "f.png\" \"" + in + "f.ps\"\"...\n<<<" + in + "f.ps => " + out +
           "f.png has been finished.\n";
  };
  auto failedScope = [](const std::string& start) {
    return start + " have been processed, but 1 conversion(s) failed!\n";
  };
  std::string expected =
      ">>>>>>Processing .ps files in current directory...\n"
      "No any .ps file is found!\n";
  std::string in = "in/";
  std::string out = "out/";
  std::vector<std::string> levels;
  for (int level = 1; level <= fitting; ++level) {
    in += name + "/";
    out += name + "/";
    levels.push_back(in);
    expected += ">>>>>>Processing .ps files in subdirectory " + in +
                "...\n>>>>>>Processing .ps files in directory " + in + "...\n" +
                converted(in, out) + "All .ps files in directory " + in +
                " have been converted successfully!\n";
  }
  expected += "Error: The path " + in + name + "/ is longer than " +
              std::to_string(kMaxPathLength) + " characters and is passed over!\n";
  for (int level = fitting - 1; level >= 0; --level) {
    expected += failedScope("<<<<<<All .ps files in subdirectory " + levels[level]);
    if (level > 0) expected += failedScope("All .ps files in all subdirectories");
  }
  expected +=
      ">>>>>>Processing .ps files in subdirectory in/z/...\n"
      ">>>>>>Processing .ps files in directory in/z/...\n" +
      converted("in/z/", "out/z/") +
      "All .ps files in directory in/z/ have been converted successfully!\n"
      "<<<<<<All .ps files in subdirectory in/z/ have been convertedsuccessfully!\n" +
      failedScope("All .ps files in all subdirectories");
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(sandbox.calls().size(), static_cast<std::size_t>(fitting + 1));

  int work = ::open(sandbox.work().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(work, 0);
  removeTreeAt(work, "in");
  removeTreeAt(work, "out");
  ::close(work);
}
#endif  // _WIN32
