// Batches over trees whose file and directory names hold what a shell or
// the command interpreter would act on, through every engine. Each file
// either reaches the converter as exactly its input and output paths, one
// argument each, or is passed over with its line; no other program runs,
// and nothing is written anywhere but the output directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

// What becomes of a file whose path holds the name, on this platform.
enum class Fate {
  Converted,
  Refused,   // "Error: Cannot quote the file name ..."
  NotAName,  // the platform allows no such name
};

struct HostileName {
  const char* why;
  std::string name;
  Fate posix;
  Fate windows;
  // A path that begins with the name gets the current-directory text in
  // front, so that the converter cannot read it as an option, a list file,
  // a pipe, a device or a format prefix.
  bool currentDirInFront;
};

constexpr Fate C = Fate::Converted;
constexpr Fate R = Fate::Refused;
constexpr Fate N = Fate::NotAName;

const HostileName kNames[] = {
    {"blanks, leading and doubled", " two  blanks", C, C, false},
    {"a shell's variables", "$HOME and ${PATH}", C, C, false},
    {"a shell's command substitution", "$(touch PWNED)", C, C, false},
    {"backquotes", "`touch PWNED`", C, C, false},
    {"a shell's command separator", "a;touch PWNED", C, C, false},
    {"the separator of a shell and of cmd", "a & copy nul PWNED & touch PWNED", C, C, false},
    {"a pipe", "a|touch PWNED", C, N, false},
    {"redirections", "a>PWNED<b", C, N, false},
    {"single quotes", "it's 'quoted'", C, C, false},
    {"a lone percent sign", "100% sure", C, C, false},
    {"a percent sign that Ghostscript would read as a page number", "B\xc3\xbcro 10%d", C, C,
     false},
    {"a set variable between percent signs: cmd replaces it", "x%PATH%", C, R, false},
    {"one of cmd's own variables", "x%CD%", C, R, false},
    {"another of them", "x%ERRORLEVEL%", C, R, false},
    {"one of cmd's hidden variables", "x%=EXITCODE%", C, R, false},
    {"part of a set variable, at the start", "%PATH:~0,1%", C, R, true},
    {"a variable that is not set stays as it is", "x%BROVANTA_NOT_SET%", C, C, false},
    {"carets", "a^b^^c", C, C, false},
    {"exclamation marks, as delayed expansion would read them", "wow!PATH!", C, C, false},
    {"parentheses", "(x) )y(", C, C, false},
    {"a leading dash: an option", "-leading dash", C, C, true},
    {"a leading at sign: a list of arguments", "@list", C, C, true},
    {"a leading plus sign: an ImageMagick option", "+plus", C, C, true},
    {"a leading pipe: a command", "|touch PWNED", C, N, true},
    {"a leading percent sign: a Ghostscript device", "%pipe%touch PWNED", C, C, true},
    {"a colon: an ImageMagick format prefix", "ephemeral:x", C, N, true},
    {"a new line", "line\nbreak", C, N, false},
    {"a tab", "tab\there", C, N, false},
    {"a double quote would end the quoted path", "say \"hi\"", R, N, false},
    {"a backslash", "back\\slash", C, N, false},
    {"a backslash at the end of a directory name", "ends\\", C, N, false},
    {"wildcards", "*star?", C, N, false},
    {"UTF-8", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", C, C, false},
    {"bytes that are no UTF-8", "\xff\xfe\x80", C, C, false},
};

Fate fateHere(const HostileName& row) {
#ifdef _WIN32
  return row.windows;
#else
  return row.posix;
#endif
}

enum class EngineKindUnderTest { ImageMagick, IrfanView, Ghostscript, Archiver, ArchiverEps };

struct Engine {
  const char* why;
  EngineKindUnderTest kind;
  const char* converter;  // the converter's file name
  std::vector<std::string> options;
  std::string inputType;
  std::string outputType;
  std::string writtenEnding;  // what ends the name of the file left behind
};

// Ghostscript and ImageMagick read each "%%" of an output name as "%".
std::string percentDoubled(const std::string& path) {
  std::string doubled;
  for (char c : path) doubled += c == '%' ? std::string("%%") : std::string(1, c);
  return doubled;
}

// What the converter must receive for one file.
std::vector<std::string> expectedArgs(const Engine& engine, const std::string& input,
                                      const std::string& outputBase) {
  const std::string output = outputBase + "." + engine.outputType;
  switch (engine.kind) {
    case EngineKindUnderTest::ImageMagick:
      return {input, percentDoubled(output)};
    case EngineKindUnderTest::IrfanView:
      return {input, "/convert=" + output};
    case EngineKindUnderTest::Ghostscript:
      return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-sOutputFile=" + percentDoubled(output),
              input};
    case EngineKindUnderTest::Archiver:
    case EngineKindUnderTest::ArchiverEps:
      return {"-a", outputBase + ".gz", input};
  }
  return {};
}

// Every entry below directory (a text ending with the separator), files
// and directories, as paths relative to it with "/", listed by the host as
// the program lists them, so that names keep the program's encoding.
void listTree(const std::string& directory, const std::string& relative,
              std::set<std::string>* entries) {
  FileEntry entry;
  DirSearchHolder listing(hostFindFirst(directory + "*.*", &entry));
  if (!listing) return;
  do {
    if (entry.name == "." || entry.name == "..") continue;
    entries->insert(relative + entry.name);
    if ((entry.attributes & kDirectoryAttribute) != 0) {
      listTree(directory + entry.name + kDirSeparator, relative + entry.name + "/", entries);
    }
  } while (hostFindNext(listing.get(), &entry));
}

std::string closingLine(const std::string& scope, const std::string& type, int failures) {
  return "All ." + type + " files in " + scope +
         (failures == 0 ? std::string(" have been converted successfully!\n")
                        : " have been processed, but " + std::to_string(failures) +
                              " conversion(s) failed!\n");
}

// A one-page file, so that Ghostscript's output is not page-numbered.

}  // namespace

TEST(HostileNames, EachFileReachesTheConverterAsItsOwnPathsOrIsPassedOver) {
  const Engine engines[] = {
      {"ImageMagick: both paths as the last two arguments", EngineKindUnderTest::ImageMagick,
       kImageMagickFileName, {"-im"}, "ps", "png", ".png"},
      {"IrfanView: the output path glued to /convert=", EngineKindUnderTest::IrfanView,
       kIrfanViewFileName, {"-iv"}, "ps", "png", ".png"},
      {"Ghostscript: the output path glued to -sOutputFile=", EngineKindUnderTest::Ghostscript,
       kGhostscriptFileName, {"-gs"}, "ps", "png", ".png"},
      {"the archiver: a command without the outer quotes", EngineKindUnderTest::Archiver,
       kArchiverFileName, {}, "eps", "gz", ".gz"},
      {"the archiver, then the rename", EngineKindUnderTest::ArchiverEps, kArchiverFileName, {},
       "eps", "gzeps", ".gz.eps"},
  };
  const std::string out = nativePath("../out/");
  for (const Engine& engine : engines) {
    SCOPED_TRACE(engine.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(engine.converter));
    const std::string root = fs::path(sandbox.work()).parent_path().string();

    // The tree, in the current directory of the run: each name as a file,
    // and as a directory that holds the file f. The output tree lies beside
    // it, so that every path of the input side begins with a name.
    std::set<std::string> expectedEntries = {"bin", "converter.log", "out", "work"};
    for (const auto& entry : fs::directory_iterator(sandbox.bin())) {
      expectedEntries.insert("bin/" + entry.path().filename().string());
    }
    std::vector<std::vector<std::string>> expectedCalls;
    std::vector<std::string> refusedLines;
    int refusedAtTop = 0;
    int refusedBelow = 0;
    for (const HostileName& row : kNames) {
      if (fateHere(row) == Fate::NotAName) continue;
      // Made by the host, as the program names directories: the standard
      // library of a Windows build may read these bytes in another code.
      ASSERT_EQ(hostMakeDirectory(sandbox.work() + kDirSeparator + row.name),
                MakeDirectoryResult::Created)
          << row.why;
      expectedEntries.insert("work/" + row.name);
      expectedEntries.insert("out/" + row.name);
      for (const std::string& base :
           {row.name, row.name + kDirSeparator + "f"}) {
        const bool below = base != row.name;
        writeFile(sandbox.work() + kDirSeparator + base + "." + engine.inputType, kOnePage);
        const std::string slashBase = below ? row.name + "/f" : row.name;
        expectedEntries.insert("work/" + slashBase + "." + engine.inputType);
        const std::string input =
            (row.currentDirInFront ? kCurrentDirText : "") + base + "." + engine.inputType;
        if (fateHere(row) == Fate::Converted) {
          expectedCalls.push_back(expectedArgs(engine, input, out + base));
          expectedEntries.insert("out/" + slashBase + engine.writtenEnding);
        } else {
          refusedLines.push_back("Error: Cannot quote the file name " + input +
                                 " in a command line!\n");
          ++(below ? refusedBelow : refusedAtTop);
        }
      }
    }

    std::vector<std::string> args = engine.options;
    args.insert(args.end(), {"-s", "*." + engine.inputType, out + "*." + engine.outputType});
    RunResult result = sandbox.run(args);

    std::vector<std::vector<std::string>> calls;
    for (const FakeCall& call : sandbox.calls()) calls.push_back(call.args);
    std::sort(calls.begin(), calls.end());
    std::sort(expectedCalls.begin(), expectedCalls.end());
    EXPECT_EQ(calls, expectedCalls) << result.output;
    for (const std::string& line : refusedLines) {
      EXPECT_NE(result.output.find(line), std::string::npos) << line << result.output;
    }
    // Nothing else failed, and the closing lines count what was refused.
    EXPECT_EQ(result.output.find("has failed"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(closingLine("current directory", engine.inputType, refusedAtTop)),
              std::string::npos)
        << result.output;
    const std::string last = closingLine("all subdirectories", engine.inputType, refusedBelow);
    EXPECT_EQ(result.output.substr(result.output.size() - std::min(result.output.size(), last.size())),
              last);
    // No program but the converter ran, and nothing was written elsewhere.
    std::set<std::string> entries;
    listTree(root + kDirSeparator, "", &entries);
    EXPECT_EQ(entries, expectedEntries);
    for (const std::string& entry : entries) {
      EXPECT_NE(entry.substr(entry.rfind('/') + 1), "PWNED") << entry;
    }
  }
}

TEST(HostileNames, OutputsBesideTheirInputsGetTheCurrentDirectoryTooWhereTheyNeedIt) {
  // Only listed names can begin with "-" or "@": a specification that does
  // is an option. With the outputs beside the inputs, both paths of such a
  // file carry the current-directory text, in the command and in its
  // lines; a dash further along a path needs nothing.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  for (const char* file : {"-a.ps", "@b/c.ps", "d/-e.ps"}) {
    const std::string path = sandbox.at(file);
    makeDirectories(fs::path(path).parent_path().string());
    writeFile(path, kOnePage);
  }
  RunResult result = sandbox.run({"-im", "-s", "*.ps", "*.png"});
  const std::string IM = kImageMagickFileName;
  auto converted = [&](const std::string& in, const std::string& out) {
    return ">>>\"" + IM + "  \"" + in + "\" \"" + out + "\"\"...\n<<<" + in + " => " + out +
           " has been finished.\n";
  };
  auto subdirectory = [](const std::string& directory, const std::string& files) {
    return ">>>>>>Processing .ps files in subdirectory " + directory +
           "...\n>>>>>>Processing .ps files in directory " + directory + "...\n" + files +
           "All .ps files in directory " + directory +
           " have been converted successfully!\n<<<<<<All .ps files in subdirectory " +
           directory + " have been convertedsuccessfully!\n";
  };
  EXPECT_EQ(result.output,
            nativePath(">>>>>>Processing .ps files in current directory...\n" +
                       converted("./-a.ps", "./-a.png") +
                       "All .ps files in current directory have been converted successfully!\n" +
                       subdirectory("@b/", converted("./@b/c.ps", "./@b/c.png")) +
                       subdirectory("d/", converted("d/-e.ps", "d/-e.png")) +
                       "All .ps files in all subdirectories have been converted successfully!\n"));
  std::vector<std::vector<std::string>> calls;
  for (const FakeCall& call : sandbox.calls()) calls.push_back(call.args);
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                       {nativePath("./-a.ps"), nativePath("./-a.png")},
                       {nativePath("./@b/c.ps"), nativePath("./@b/c.png")},
                       {nativePath("d/-e.ps"), nativePath("d/-e.png")}}));
}
