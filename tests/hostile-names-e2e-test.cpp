// SPDX-License-Identifier: Apache-2.0
// Batches over trees whose file and directory names hold what a shell or
// the command interpreter would act on, through every engine. Each file
// either reaches the converter as exactly its input and output paths, one
// argument each, or is passed over with its line; no other program runs,
// and nothing is written anywhere but the output directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/json-text.h"
#include "engines/converter-names.h"
#include "host/directories.h"
#include "host/platform.h"
#include "jobs/output-record.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

// clang-format off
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
    // Windows names are Unicode, and the program works with them as UTF-8.
    {"bytes that are no UTF-8", "\xff\xfe\x80", C, N, false},
};
// clang-format on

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
      return {"-q",        "-dSAFER",         "-dBATCH",
              "-dNOPAUSE", "-sDEVICE=png16m", "-sOutputFile=" + percentDoubled(output),
              input};
    case EngineKindUnderTest::Archiver:
    case EngineKindUnderTest::ArchiverEps:
      return {"-a", outputBase + ".gz", input};
  }
  return {};
}

// Ghostscript drops the bytes of a name that are no UTF-8, so such a name
// reaches it as a plain one in the conversion's temporary directory (or a
// link to it): true for the file the converter gets as input.
bool reachesAsPlainName(const Engine& engine, const std::string& base) {
  return kNamesAreBytes && engine.kind == EngineKindUnderTest::Ghostscript && !isUtf8(base);
}

// The call with the path of a temporary directory, which names the process,
// as PLAIN/.
std::vector<std::string> plainDirectoriesNamed(std::vector<std::string> args) {
  static const std::regex temporary(R"((^|=)[^=]*\.brovanta-partial-[0-9]+-[0-9]+/)");
  for (std::string& arg : args) arg = std::regex_replace(arg, temporary, "$1PLAIN/");
  return args;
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
    // The record of the outputs is looked at by tests of its own.
    if (entry.name == "." || entry.name == ".." || entry.name == kRecordName) continue;
    entries->insert(relative + entry.name);
    if (entry.kind == EntryKind::Directory) {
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
  // clang-format off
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
  // clang-format on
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
      for (const std::string& base : {row.name, row.name + kDirSeparator + "f"}) {
        const bool below = base != row.name;
        writeFile(sandbox.work() + kDirSeparator + base + "." + engine.inputType, kOnePage);
        const std::string slashBase = below ? row.name + "/f" : row.name;
        expectedEntries.insert("work/" + slashBase + "." + engine.inputType);
        const std::string input =
            (row.currentDirInFront ? kCurrentDirText : "") + base + "." + engine.inputType;
        if (fateHere(row) == Fate::Converted && reachesAsPlainName(engine, base)) {
          expectedCalls.push_back(expectedArgs(engine, "PLAIN/input", "PLAIN/page"));
          expectedEntries.insert("out/" + slashBase + engine.writtenEnding);
        } else if (fateHere(row) == Fate::Converted) {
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
    for (const FakeCall& call : sandbox.calls()) calls.push_back(plainDirectoriesNamed(call.args));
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
    EXPECT_EQ(result.output.substr(result.output.size() -
                                   std::min(result.output.size(), last.size())),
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
           " have been converted successfully!\n<<<<<<All .ps files in subdirectory " + directory +
           " have been convertedsuccessfully!\n";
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

namespace {

// Every entry below the sandbox's root, as listTree gives them.
std::set<std::string> treeEntries(const Sandbox& sandbox) {
  std::set<std::string> entries;
  listTree(fs::path(sandbox.work()).parent_path().string() + kDirSeparator, "", &entries);
  return entries;
}

}  // namespace

TEST(HostileText, HandedOnArgumentsReachTheConverterAsTypedWhateverQuotesTheyHold) {
  // Each argument's own double quotes toggle cmd's quote state, so what
  // follows them would stand outside it: cmd must act on none of & | < > ^
  // ( ), in the argument or in anything after it.
  const std::vector<std::string> arguments = {
      "text 0,0 \"Tom & echo INJECTED>inj1.txt & rem\"",
      "text 10,10 \"Tom & Jerry\"",
      "text 0,0 \"a >..\\evil.txt b\"",
      "one \" quote, then & copy nul PWNED | touch PWNED",
      "\"",
      "\\\"\\\\\"^\"",
      "trailing backslash\\",
      "(x) ^caret^^ !bang! <in >out 2>&1",
      "\"\" & \"\"",
      "",
  };
  // A file name with characters cmd acts on comes after the argument.
  for (const std::string& argument : arguments) {
    SCOPED_TRACE(argument);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    writeFile(sandbox.at("a & b.jpg"), "");
    std::set<std::string> expectedEntries = treeEntries(sandbox);
    expectedEntries.insert({"converter.log", "work/a & b.png"});
    RunResult result = sandbox.run({"-im", "a & b.jpg", "a & b.png", "-comment", argument});
    const std::vector<FakeCall> calls = sandbox.calls();
    ASSERT_EQ(calls.size(), 1u) << result.output;
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"-comment", argument, "a & b.jpg", "a & b.png"}))
        << result.output;
    EXPECT_NE(result.output.find("<<<a & b.jpg => a & b.png has been finished.\n"),
              std::string::npos)
        << result.output;
    // No program but the converter ran, and nothing was written elsewhere.
    EXPECT_EQ(treeEntries(sandbox), expectedEntries);
  }
}

TEST(HostileText, PercentReferencesAnywhereInTheCommandAreRefusedWhereCmdWouldReplaceThem) {
  // cmd replaces %NAME% inside double quotes too, also where the name's
  // parts come from different pieces of the command: a base name ending in
  // "%PATH" followed by Ghostscript's page-number field, or an argument.
  const struct {
    const char* why;
    std::vector<std::string> args;
    const char* input;
    const char* reference;
  } cases[] = {
      {"a handed-on argument", {"-im", "a.jpg", "b.png", "-comment", "%PATH%"}, "a.jpg", "%PATH%"},
      {"a base name joined to the page-number field",
       {"-gs", "x%path.ps", "x%path.png"},
       "x%path.ps",
       "%path%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kImageMagickFileName));
    sandbox.addConverter(converterName(kGhostscriptFileName));
    sandbox.setEnv("FAKECONV_PAGES", "12");
    writeFile(sandbox.at(c.input), "%!PS-Adobe-3.0\n%%Pages: 12\n%%EndComments\n");
    RunResult result = sandbox.run(c.args);
#ifdef _WIN32
    EXPECT_EQ(result.output, std::string("Error: The command for ") + c.input +
                                 " cannot be run: cmd.exe would replace " + c.reference +
                                 " in it!\n");
    EXPECT_TRUE(sandbox.calls().empty());
#else
    EXPECT_EQ(sandbox.calls().size(), 1u) << result.output;
#endif
  }
}

TEST(HostileText, TheConvertersOwnPathIsQuotedWhereItNeedsQuotes) {
  // A converter named by -iconvert= in a directory whose name holds a blank
  // and characters cmd acts on: the whole path starts it, on the search
  // path's route (the registry's has its own test on Windows).
  Sandbox sandbox;
  const std::string directory = "my im & (co)";
  makeDirectories(sandbox.at(directory));
  const std::string converter = directory + kDirSeparator + kImageMagickFileName;
  ASSERT_TRUE(fs::copy_file(fakeConverterPath(), sandbox.at(converter)));
  // What the unquoted path would start instead.
  sandbox.addConverter("my");
  writeFile(sandbox.at("a.jpg"), "");
  RunResult result = sandbox.run({"-im", "-iconvert=" + converter, "a.jpg", "b.png"});
  EXPECT_EQ(result.output.substr(0, 6 + converter.size()), ">>>\"\"" + converter + "\"")
      << result.output;
  const std::vector<FakeCall> calls = sandbox.calls();
  ASSERT_EQ(calls.size(), 1u) << result.output;
  EXPECT_EQ(calls[0].program, converterName(kImageMagickFileName));
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"a.jpg", "b.png"}));
  EXPECT_TRUE(pathExists(sandbox.at("b.png")));
}

TEST(HostileNames, ListedNamesThatAreNoFilesOfTheirDirectoryArePassedOver) {
  // Names that the host cannot take for a file of the listed directory.
  for (const char* name : {".", "..", "a/b"}) {
    EXPECT_EQ(hostClassifyListedName(name), ListedName::NotAName) << name;
  }
  const struct {
    const char* name;
    ListedName windows;
    ListedName posix;
  } cases[] = {
      {"..\\..\\victim\\keep.jpg", ListedName::NotAName, ListedName::Usable},
      {"CON.jpg", ListedName::DeviceName, ListedName::Usable},
      {"con", ListedName::DeviceName, ListedName::Usable},
      {"Nul.tar.gz", ListedName::DeviceName, ListedName::Usable},
      {"COM1.jpg", ListedName::DeviceName, ListedName::Usable},
      {"lpt9.png", ListedName::DeviceName, ListedName::Usable},
      {"CONOUT$.jpg", ListedName::DeviceName, ListedName::Usable},
      {"aux .jpg", ListedName::DeviceName, ListedName::Usable},
      {"COM0.jpg", ListedName::Usable, ListedName::Usable},
      {"LPT10.jpg", ListedName::Usable, ListedName::Usable},
      {"console.jpg", ListedName::Usable, ListedName::Usable},
      {"a.con", ListedName::Usable, ListedName::Usable},
      {"...", ListedName::Usable, ListedName::Usable},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(hostClassifyListedName(c.name), c.windows) << c.name;
#else
    EXPECT_EQ(hostClassifyListedName(c.name), c.posix) << c.name;
#endif
  }
}

#ifdef _WIN32
TEST(HostileNames, DeviceNamesInATreeArePassedOverAndCounted) {
  // Files of these names exist where another system made them (Wine shows
  // Linux names as they are); the long-path prefix makes them here. Opened
  // by their names, they would reach the devices.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  makeDirectories(sandbox.at("in"));
  const char* const devices[] = {"CON.jpg", "nul.jpg", "com1.jpg"};
  // Only the prefix removes them again, before the sandbox goes.
  struct Remover {
    std::vector<std::string> paths;
    ~Remover() {
      for (const std::string& path : paths) ::DeleteFileA(path.c_str());
    }
  } remover;
  for (const char* name : {"CON.jpg", "nul.jpg", "com1.jpg", "a.jpg"}) {
    const std::string path = "\\\\?\\" + sandbox.at("in") + "\\" + name;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    ::CloseHandle(file);
    remover.paths.push_back(path);
  }
  RunResult result = sandbox.run({"-im", "in\\*.jpg", "out\\*.png"});
  for (const char* name : devices) {
    EXPECT_NE(result.output.find(std::string("Error: in\\") + name +
                                 " is the name of a device and is passed over!\n"),
              std::string::npos)
        << result.output;
  }
  EXPECT_NE(result.output.find("All .jpg files in current directory have been processed, but 3 "
                               "conversion(s) failed!\n"),
            std::string::npos)
      << result.output;
  const std::vector<FakeCall> calls = sandbox.calls();
  ASSERT_EQ(calls.size(), 1u) << result.output;
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"in\\a.jpg", "out\\a.png"}));
}

TEST(HostileNames, ASlashInAFileSpecificationSeparatesAsTheListingDoes) {
  // The listing of in/*.jpg lists in\; the conversion must take in\a.jpg,
  // not .\a.jpg, and write into out\.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  writeFile(sandbox.at("a.jpg"), "");
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/a.jpg"), "");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> converted;
  } cases[] = {
      {{"-im", "in/*.jpg", "out/*.png"}, {"in/a.jpg", "out/a.png"}},
      {{"-im", "in/a.jpg", "out/b.png"}, {"in/a.jpg", "out/b.png"}},
  };
  for (const auto& c : cases) {
    RunResult result = sandbox.run(c.args);
    const std::vector<FakeCall> calls = sandbox.calls();
    ASSERT_FALSE(calls.empty()) << result.output;
    EXPECT_EQ(calls.back().args, c.converted) << result.output;
    EXPECT_TRUE(pathExists(sandbox.at(c.converted[1]))) << c.converted[1];
  }
  EXPECT_FALSE(pathExists(sandbox.at("a.png")));
  EXPECT_FALSE(pathExists(sandbox.at("b.png")));
}
#endif  // _WIN32
