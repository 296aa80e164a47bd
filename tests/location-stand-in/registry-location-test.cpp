// SPDX-License-Identifier: Apache-2.0
// Engine location and selection on the host stand-in: the registry routes,
// which a host without a registry never takes, the "windir" refusal, the
// capacities, and which converters selection looks up and how often.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/engine-location.h"
#include "engines/engine-selection.h"
#include "engines/ghostscript-device-check.h"
#include "location-stand-in/host-stand-in.h"

namespace {

const RegistryHive HKLM = RegistryHive::LocalMachine;
const RegistryHive HKCR = RegistryHive::ClassesRoot;
const std::string IM = kImageMagickFileName;
const std::string GS = kGhostscriptFileName;
const std::string IV = kIrfanViewFileName;
// The names looked for when the classic ones are found nowhere; nullptr
// where the platform has none.
const char* const IM7 = kImageMagick7FileName;
const char* const GS64 = kGhostscript64FileName;
const char* const IV64 = kIrfanView64FileName;
const char* const kImageMagickKey = "SOFTWARE\\ImageMagick\\Current";
const char* const kIrfanViewKey = "IrfanView\\shell\\open\\command";

// Turns "/" into the host's separator.
std::string p(const std::string& slashText) {
  std::string text = slashText;
  for (char& c : text) {
    if (c == '/') c = kDirSeparator;
  }
  return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The version subkey that the last greatest-subkey read chose to open, or
// empty when it opened none.
std::string subkeyTried() {
  return standIn().subkeyOpens.empty() ? std::string() : standIn().subkeyOpens.back();
}

// A name the platform may lack, as text (empty then).
std::string nameOf(const char* name) { return name == nullptr ? std::string() : name; }

// The search-path look-ups of names, leaving out those the platform lacks.
std::vector<std::string> lookups(std::initializer_list<const char*> names) {
  std::vector<std::string> list;
  for (const char* name : names) {
    // A null entry means "not looked for", either because the platform has no such name or because
    // the table row passes nullptr for a converter that was found at once. The order of the others
    // is kept, as the logs are compared in order.
    if (name != nullptr) list.push_back(name);
  }
  return list;
}

// The stored flag says whether the path is a directory. Adding a file does not add the directories
// above it: after addFile("/gs/x") the path "/gs" is still unknown to hostFindExact.
void addFile(const std::string& path) { standIn().entries[path] = false; }
void addDirectory(const std::string& path) { standIn().entries[path] = true; }

// A Ghostscript installation recorded under key with one version subkey.
void recordGhostscript(const char* key, const std::string& version, const std::string& gsDll) {
  setRegistryValue(HKLM, std::string(key) + "\\" + version, "GS_DLL", gsDll);
}

class StandInTest : public testing::Test {
 protected:
  void SetUp() override { resetStandIn(); }
  void TearDown() override {
    // Sees the count since the last reset only. A table that resets for each row would hide a
    // handle leaked in an earlier row, which is why those loops check openKeys themselves.
    EXPECT_EQ(standIn().openKeys, 0) << "a registry key was left open";
    for (std::size_t capacity : standIn().queryCapacities) EXPECT_EQ(capacity, 264u);
  }
};

using StandInRegistry = StandInTest;
using StandInLocation = StandInTest;
using StandInSelection = StandInTest;

}  // namespace

TEST_F(StandInRegistry, TextOfANamedOrTheDefaultValue) {
  // The longest text that can be read: 263 characters and the terminator make 264. "TooLong" has
  // 264 characters, would need 265, and is refused.
  const std::string longest(263, 'x');
  setRegistryValue(HKLM, "A", "V", "text");
  setRegistryValue(HKLM, "A", nullptr, "default");
  setRegistryValue(HKLM, "A", "Empty", "");
  setRegistryValue(HKLM, "A", "Longest", longest);
  setRegistryValue(HKLM, "A", "TooLong", longest + "x");
  // clang-format off
  struct Case {
    const char* keyPath;
    const char* valueName;
    // Tells a key that does not exist (NoKey) from a key without a readable value (NoValue). An
    // empty value counts as read, so the text alone cannot tell these cases apart.
    RegistryRead code;
    std::string text;
  } cases[] = {
      {"A", "V", RegistryRead::Read, "text"},
      {"A", nullptr, RegistryRead::Read, "default"},
      {"A", "Empty", RegistryRead::Read, ""},
      {"A", "Longest", RegistryRead::Read, longest},
      // One character more than the buffer holds is unreadable.
      {"A", "TooLong", RegistryRead::NoValue, ""},
      {"A", "Missing", RegistryRead::NoValue, ""},
      {"B", "V", RegistryRead::NoKey, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Filled beforehand so that a failed read shows: the failing rows expect an empty text, so the
    // reader has to clear the buffer rather than leave it.
    std::string buffer = "stale";
    EXPECT_EQ(readRegistryText(&buffer, HKLM, c.keyPath, c.valueName), c.code)
        << c.keyPath << " " << (c.valueName ? c.valueName : "(default)");
    EXPECT_EQ(buffer, c.text) << (c.valueName ? c.valueName : "(default)");
    // Checked after the failing rows too, as a key that was opened has to be closed even when the
    // value is missing or too long.
    EXPECT_EQ(standIn().openKeys, 0);
  }
}

TEST_F(StandInRegistry, GreatestSubkeyInByteOrder) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> versions;  // each with the value "lib-<name>", in this order
    // Names are compared byte by byte: "9.04" beats "10.00" because '9' sorts after '1'. The byte
    // E9 is 233 unsigned and so beats 'z' at 122; compared as a signed char it would be -23 and
    // lose.
    std::string chosen;
  } cases[] = {
      {"8.54 over 8.15, either order", {"8.15", "8.54"}, "8.54"},
      {"", {"8.54", "8.15"}, "8.54"},
      {"byte order is not numeric order", {"10.00", "9.04"}, "9.04"},
      {"", {"9.04", "10.00"}, "9.04"},
      {"a proper beginning is the smaller", {"8.54", "8.5"}, "8.54"},
      {"case counts: small letters come after capitals", {"a", "B"}, "a"},
      {"bytes compare unsigned", {"z", "\xE9"}, "\xE9"},
      {"the greatest may sit between others", {"7.00", "9.50", "8.00"}, "9.50"},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    for (const std::string& version : c.versions) {
      // Each version gets a value of its own, such as "lib-8.54", so the text returned proves
      // which subkey it was read from.
      setRegistryValue(HKLM, "SOFTWARE\\Gs\\" + version, "GS_DLL", "lib-" + version);
    }
    std::string value = "before";
    EXPECT_EQ(readGreatestSubkeyValue(&value, HKLM, "SOFTWARE\\Gs", "GS_DLL"), RegistryRead::Read)
        << c.why;
    // Checks the name that was opened apart from the value below, so a failure tells a wrong
    // choice from a wrong read.
    EXPECT_EQ(subkeyTried(), c.chosen) << c.why;
    EXPECT_EQ(value, "lib-" + c.chosen) << c.why;
    EXPECT_EQ(standIn().openKeys, 0) << c.why;
  }
}

TEST_F(StandInRegistry, GreatestSubkeyFailuresLeaveTheValue) {
  // clang-format off
  struct Case {
    const char* why;
    void (*record)();
    // 1 means the key is missing, 2 that it yields no subkey name, 3 that the greatest subkey was
    // chosen but gave no value.
    int code;
    std::string chosen;
  } cases[] = {
      {"no key", [] {}, 1, ""},
      {"a key without subkeys", [] { standInKey(HKLM, "K"); }, 2, ""},
      {"only the greatest is tried, and it lacks the value",
       [] {
         // The smaller version does hold a value. A reader that fell back to it would return "lib"
         // with code 0, and the row would fail.
         setRegistryValue(HKLM, "K\\8.00", "GS_DLL", "lib");
         standInKey(HKLM, "K\\9.00");
       },
       3, "9.00"},
      {"the greatest cannot be opened",
       [] {
         setRegistryValue(HKLM, "K\\8.00", "GS_DLL", "lib");
         // Lists the name without creating the key behind it. Enumeration then reports "9.00"
         // while opening it returns null, a state that setRegistryValue cannot produce because it
         // creates the key as well.
         standInKey(HKLM, "K").subkeys.push_back("9.00");
       },
       3, "9.00"},
      {"the value does not fit in 263 characters",
       [] { setRegistryValue(HKLM, "K\\9.00", "GS_DLL", std::string(264, 'x')); }, 3, "9.00"},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    c.record();
    std::string value = "before";
    // The tables give each outcome by its number (RegistryRead, Location).
    EXPECT_EQ(static_cast<int>(readGreatestSubkeyValue(&value, HKLM, "K", "GS_DLL")), c.code)
        << c.why;
    // Here a failed read must leave the caller's text alone, the opposite of readRegistryText,
    // which empties it. A caller that tries several keys in turn can thus keep what an earlier key
    // gave.
    EXPECT_EQ(value, "before") << c.why;
    EXPECT_EQ(subkeyTried(), c.chosen) << c.why;
    EXPECT_EQ(standIn().openKeys, 0) << c.why;
  }
}

TEST_F(StandInRegistry, EnumerationRetriesSkipsAndEnds) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> versions;
    // A count of 1 stands for a passing failure that a second read gets over. 1000 is far above
    // the number of calls allowed below, so such an index never recovers within a row.
    std::map<std::uint32_t, int> failures;  // index -> times it fails
    // With 0 no name is ever read, and the outcome is 2, as for a key without subkeys. With 1 just
    // index 0 is read, so "8.00" is chosen although "9.00" is listed after it.
    std::uint32_t failingFrom;
    int code;
    std::string chosen;
  } cases[] = {
      {"an index that fails once is read again", {"9.00", "8.00"}, {{0, 1}}, UINT32_MAX, 0,
       "9.00"},
      {"an index that keeps failing is skipped", {"9.00", "8.00", "7.00"}, {{0, 1000}},
       UINT32_MAX, 0, "8.00"},
      {"later indices are still read after a skipped one", {"7.00", "8.00", "9.00"}, {{1, 1000}},
       UINT32_MAX, 0, "9.00"},
      {"a key gone before the first index yields nothing", {"9.00"}, {}, 0, 2, ""},
      {"a key gone part way keeps what was read", {"8.00", "9.00", "7.00"}, {}, 1, 0, "8.00"},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    for (const std::string& version : c.versions) {
      setRegistryValue(HKLM, "K\\" + version, "GS_DLL", "lib-" + version);
    }
    // The failures belong to the parent key, whose list is being enumerated. standInKey finds the
    // existing entry, and the reference stays good because std::map does not move its elements.
    StandInKey& key = standInKey(HKLM, "K");
    key.enumFailures = c.failures;
    key.failingFrom = c.failingFrom;
    std::string value;
    // The tables give each outcome by its number (RegistryRead, Location).
    EXPECT_EQ(static_cast<int>(readGreatestSubkeyValue(&value, HKLM, "K", "GS_DLL")), c.code)
        << c.why;
    EXPECT_EQ(subkeyTried(), c.chosen) << c.why;
    // A host that keeps failing is given up on within a few calls.
    EXPECT_LE(key.enumCalls, 2 * static_cast<int>(c.versions.size()) + 6) << c.why;
    EXPECT_EQ(standIn().openKeys, 0) << c.why;
  }
}

TEST_F(StandInLocation, ImageMagickOnTheSearchPathOrThroughBinPath) {
  // clang-format off
  struct Case {
    const char* why;
    std::string converterFileName;
    // Stored under the row's own converterFileName, so a search for another name misses. A hit is
    // a full path, yet the expected command is the bare name; the path serves to compare the hit
    // with windir.
    std::string hit;       // the search-path hit; empty for none
    // The refusal ignores case and covers directories below: with "/win", a hit in
    // "/WIN/system32/" does not count. Unset and empty both switch it off, so an empty text must
    // not be taken as the beginning of every path.
    const char* windir;    // nullptr: not set
    const char* binPath;   // nullptr: not recorded
    std::vector<std::string> files;
    // 0 is located, 1 is no usable record, 2 is a record that leads to no converter file.
    int code;
    std::string command;   // the command field afterwards
  } cases[] = {
      {"a hit outside the Windows directory: the bare name",
       IM, p("/usr/bin/") + IM, "/win", "/opt/im", {}, 0, IM},
      {"an unset windir refuses nothing", IM, p("/win/") + IM, nullptr, nullptr, {}, 0, IM},
      {"an empty windir refuses nothing", IM, p("/win/") + IM, "", nullptr, {}, 0, IM},
      {"a hit in the Windows directory, in another case, turns to BinPath",
       IM, p("/WIN/system32/") + IM, "/win", "/opt/im", {p("/opt/im/") + IM}, 0,
       p("/opt/im/") + IM},
      {"a hit in the Windows directory without BinPath", IM, p("/win/") + IM, "/win", nullptr,
       {}, 1, "before"},
      {"no hit: BinPath without closing separator", IM, "", "/win", "/opt/im",
       {p("/opt/im/") + IM}, 0, p("/opt/im/") + IM},
      {"no hit: BinPath with closing separator", IM, "", "/win", "/opt/im/",
       {p("/opt/im/") + IM}, 0, p("/opt/im/") + IM},
      {"a BinPath holding a blank gives a quoted command", IM, "", nullptr, "/Program Files/im",
       {p("/Program Files/im/") + IM}, 0, quoted(p("/Program Files/im/") + IM)},
      {"so does one holding a character cmd acts on", IM, "", nullptr, "/R&D",
       {p("/R&D/") + IM}, 0, quoted(p("/R&D/") + IM)},
      {"... or takes for a blank", IM, "", nullptr, "/a,b", {p("/a,b/") + IM}, 0,
       quoted(p("/a,b/") + IM)},
      {"a -iconvert= name holding a blank, found on the search path, is quoted too",
       p("/my im/") + IM, p("/my im/") + IM, nullptr, nullptr, {}, 0, quoted(p("/my im/") + IM)},
      {"an empty BinPath", IM, "", nullptr, "", {}, 1, "before"},
      {"no BinPath", IM, "", nullptr, nullptr, {}, 1, "before"},
      {"no converter in the BinPath directory", IM, "", nullptr, "/opt/im", {}, 2, "before"},
      {"a directory of the converter's name is not a file", IM, "", nullptr, "/opt/im",
       {"dir:" + p("/opt/im/") + IM}, 2, "before"},
      {"a converter file name of its own is searched and composed",
       "magick", "", nullptr, "/opt/im", {p("/opt/im/magick")}, 0, p("/opt/im/magick")},
      {"", "magick", p("/usr/bin/magick"), nullptr, nullptr, {}, 0, "magick"},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    if (!c.hit.empty()) standIn().searchHits[c.converterFileName] = c.hit;
    if (c.windir != nullptr) standIn().environment["windir"] = p(c.windir);
    if (c.binPath != nullptr) setRegistryValue(HKLM, kImageMagickKey, "BinPath", p(c.binPath));
    for (const std::string& file : c.files) {
      // The prefix marks an entry to be added as a directory and is cut off again. It lets a row
      // put a directory exactly where the converter file is expected.
      if (file.compare(0, 4, "dir:") == 0) {
        addDirectory(file.substr(4));
      } else {
        addFile(file);
      }
    }
    ConversionSettings settings;
    ConverterCommands commands;
    settings.converterFileName = c.converterFileName;
    // A text that no route produces, so the failing rows can show that the field was not touched.
    commands.imageMagickCommand = "before";
    EXPECT_EQ(static_cast<int>(locateImageMagick(settings, &commands)), c.code) << c.why;
    EXPECT_EQ(commands.imageMagickCommand, c.command) << c.why;
    // magick is looked for only where the classic routes fail.
    EXPECT_EQ(standIn().searchLookups,
              lookups({c.converterFileName.c_str(), c.code == 0 ? nullptr : IM7}))
        << c.why;
    EXPECT_EQ(standIn().openKeys, 0) << c.why;
  }
}

TEST_F(StandInLocation, RegistryPathsThatDoNotFitACommandField) {
  // Directory + separator + name, with two quotes when it holds a blank,
  // must fit in 263 characters.
  // clang-format off
  struct Case {
    // Length of the whole path, closing separator and file name included, before any quotes.
    // Without a blank 263 fits and 264 does not; with one the two quotes count too, so 261 gives
    // 263 and fits, and 262 gives 264 and does not.
    std::size_t pathLength;
    bool blank;
    int code;
  } cases[] = {
      {263, false, 0}, {264, false, 2}, {261, true, 0}, {262, true, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    const std::string name = "c";
    // For 263 this is a separator, 260 letters and a separator, and the one-letter name completes
    // it. For 264 the directory has 263 characters, which can still be read from the registry, so
    // the refusal comes from the composed path and not from the read.
    std::string directory = p("/") + std::string(c.pathLength - 2 - name.size(), 'd') + p("/");
    // Replaces a letter instead of adding one, so the length stays as computed.
    if (c.blank) directory[1] = ' ';
    setRegistryValue(HKLM, kImageMagickKey, "BinPath", directory);
    // The file exists in the refused rows too, which leaves the length as the only reason for code
    // 2.
    addFile(directory + name);
    ConversionSettings settings;
    ConverterCommands commands;
    settings.converterFileName = name;
    EXPECT_EQ(static_cast<int>(locateImageMagick(settings, &commands)), c.code)
        << c.pathLength << (c.blank ? " blank" : "");
    if (c.code == 0) {
      EXPECT_EQ(commands.imageMagickCommand.size(), c.pathLength + (c.blank ? 2 : 0));
    } else {
      // Left unlocated.
      EXPECT_EQ(commands.imageMagickCommand, "");
    }
  }
  // A BinPath of 264 characters cannot be read at all.
  resetStandIn();
  // A separator and 263 letters make 264 characters, one more than a query can return. The record
  // then counts as absent, so the outcome is NoRecord, unlike the rows above whose BinPath could
  // be read.
  setRegistryValue(HKLM, kImageMagickKey, "BinPath", p("/") + std::string(263, 'd'));
  ConversionSettings settings;
  ConverterCommands commands;
  EXPECT_EQ(locateImageMagick(settings, &commands), Location::NoRecord);
}

TEST_F(StandInLocation, GhostscriptOnTheSearchPathOrBesideItsLibrary) {
  // clang-format off
  struct Case {
    const char* why;
    bool hit;
    void (*record)();
    std::vector<std::string> files;
    // 0 is located, 1 is no library path with a directory in it, 2 is a library with no
    // interpreter beside it. The library file itself need not exist: the rows that succeed add
    // just the interpreter.
    int code;
    std::string command;
  } cases[] = {
      {"a search-path hit wins over any record", true,
       [] { recordGhostscript("SOFTWARE\\AFPL Ghostscript", "8.54", p("/gs/bin/gsdll32.dll")); },
       {p("/gs/bin/") + GS}, 0, GS},
      {"the interpreter beside the library", false,
       [] { recordGhostscript("SOFTWARE\\GNU Ghostscript", "8.54", p("/gnu/bin/gsdll32.dll")); },
       {p("/gnu/bin/") + GS}, 0, p("/gnu/bin/") + GS},
      {"AFPL over GPL", false,
       [] {
         // GPL has the higher version and an interpreter of its own, yet AFPL is expected: the
         // order of the product keys decides before any version is compared.
         recordGhostscript("SOFTWARE\\GPL Ghostscript", "9.00", p("/gpl/gsdll32.dll"));
         recordGhostscript("SOFTWARE\\AFPL Ghostscript", "8.00", p("/afpl/gsdll32.dll"));
       },
       {p("/gpl/") + GS, p("/afpl/") + GS}, 0, p("/afpl/") + GS},
      {"GPL over GNU", false,
       [] {
         recordGhostscript("SOFTWARE\\GNU Ghostscript", "9.00", p("/gnu/gsdll32.dll"));
         recordGhostscript("SOFTWARE\\GPL Ghostscript", "8.00", p("/gpl/gsdll32.dll"));
       },
       {p("/gnu/") + GS, p("/gpl/") + GS}, 0, p("/gpl/") + GS},
      {"a key that yields nothing leaves the earlier library", false,
       [] {
         recordGhostscript("SOFTWARE\\GNU Ghostscript", "9.00", p("/gnu/gsdll32.dll"));
         recordGhostscript("SOFTWARE\\AFPL Ghostscript", "8.00", p("/afpl/gsdll32.dll"));
         // Creates a greatest version without GS_DLL. AFPL then yields nothing, although its 8.00
         // has a library, and the GNU library stays in force. Both interpreters exist, so falling
         // back to 8.00 would show up as the /afpl/ path.
         standInKey(HKLM, "SOFTWARE\\AFPL Ghostscript\\8.54");
       },
       {p("/gnu/") + GS, p("/afpl/") + GS}, 0, p("/gnu/") + GS},
      {"the greatest version's library", false,
       [] {
         // The greater version is recorded first, so a reader that simply kept the last subkey
         // enumerated would end at 8.15 and fail here.
         recordGhostscript("SOFTWARE\\GPL Ghostscript", "8.54", p("/gs854/gsdll32.dll"));
         recordGhostscript("SOFTWARE\\GPL Ghostscript", "8.15", p("/gs815/gsdll32.dll"));
       },
       {p("/gs815/") + GS, p("/gs854/") + GS}, 0, p("/gs854/") + GS},
      {"a library path holding a blank gives a quoted command", false,
       [] { recordGhostscript("SOFTWARE\\GPL Ghostscript", "9.04", p("/Program Files/gs/x.dll")); },
       {p("/Program Files/gs/") + GS}, 0, quoted(p("/Program Files/gs/") + GS)},
      {"a library path without a separator", false,
       [] { recordGhostscript("SOFTWARE\\GPL Ghostscript", "9.04", "gsdll32.dll"); },
       {}, 1, "before"},
      {"nothing recorded", false, [] {}, {}, 1, "before"},
      {"no interpreter beside the library", false,
       [] { recordGhostscript("SOFTWARE\\GPL Ghostscript", "9.04", p("/gs/gsdll32.dll")); },
       {p("/gs/gsdll32.dll")}, 2, "before"},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    // The hit is a full path while the row expects the bare name, so a command taken from the
    // record or from the hit itself would be noticed.
    if (c.hit) standIn().searchHits[GS] = p("/usr/bin/") + GS;
    c.record();
    for (const std::string& file : c.files) addFile(file);
    ConversionSettings settings;
    ConverterCommands commands;
    commands.ghostscriptCommand = "before";
    EXPECT_EQ(static_cast<int>(locateGhostscript(settings, &commands)), c.code) << c.why;
    EXPECT_EQ(commands.ghostscriptCommand, c.command) << c.why;
    // The 64-bit name is searched for only after the classic routes have failed. Where GS64 is
    // null, lookups() drops it and one search is expected in either case.
    EXPECT_EQ(standIn().searchLookups, lookups({GS.c_str(), c.code == 0 ? nullptr : GS64}))
        << c.why;
    EXPECT_EQ(standIn().openKeys, 0) << c.why;
  }
}

TEST_F(StandInLocation, IrfanViewOnTheSearchPathOrFromItsOpenCommand) {
  const std::string program = p("/iv/") + IV;
  // clang-format off
  struct Case {
    const char* why;
    bool hit;
    // PROGRAM stands for the converter's file name, filled in by the loop. The program is the
    // first text between double quotes: in /iv/PROGRAM "%1" that is %1, which is no file, hence
    // code 2 and not 1.
    const char* openCommand;  // nullptr: not recorded
    int code;
    std::string command;
  } cases[] = {
      {"a search-path hit", true, "\"/iv/i_view32\" \"%1\"", 0, IV},
      {"the quoted program path, then a quoted argument", false, "\"/iv/PROGRAM\" \"%1\"", 0,
       program},
      {"text before the first quote is passed over", false, "x \"/iv/PROGRAM\"", 0, program},
      {"an opening quote alone runs to the end", false, "\"/iv/PROGRAM", 0, program},
      {"an unquoted program path yields its quoted argument", false, "/iv/PROGRAM \"%1\"", 2,
       "before"},
      {"no double quote at all", false, "/iv/PROGRAM", 2, "before"},
      {"empty quotes", false, "\"\" \"%1\"", 2, "before"},
      {"a path that is not a file", false, "\"/iv/other\" \"%1\"", 2, "before"},
      {"a directory where the registry points", false, "\"/iv\"", 2, "before"},
      {"an empty command text", false, "", 1, "before"},
      {"no record", false, nullptr, 1, "before"},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    if (c.hit) standIn().searchHits[IV] = p("/usr/bin/") + IV;
    if (c.openCommand != nullptr) {
      std::string text = p(c.openCommand);
      std::string::size_type at = text.find("PROGRAM");
      // 7 is the length of "PROGRAM". The name goes in after p() has converted the separators, and
      // a row without the word is recorded as it stands.
      if (at != std::string::npos) text.replace(at, 7, IV);
      setRegistryValue(HKCR, kIrfanViewKey, nullptr, text);
    }
    // Program and directory are there in every row, so a failing row fails because of its command
    // text. The directory makes the row that names "/iv" find an entry of the wrong kind rather
    // than nothing.
    addFile(program);
    addDirectory(p("/iv"));
    ConversionSettings settings;
    ConverterCommands commands;
    commands.irfanViewCommand = "before";
    EXPECT_EQ(static_cast<int>(locateIrfanView(settings, &commands)), c.code) << c.why;
    EXPECT_EQ(commands.irfanViewCommand, c.command) << c.why;
    EXPECT_EQ(standIn().searchLookups, lookups({IV.c_str(), c.code == 0 ? nullptr : IV64}))
        << c.why;
  }

  // A program path holding a blank gives a quoted command.
  resetStandIn();
  // The recorded path is quoted already, and the expected command has a single pair of quotes: the
  // path is taken out of its quotes first and quoted again because of the blank.
  setRegistryValue(HKCR, kIrfanViewKey, nullptr, "\"" + p("/Program Files/iv/") + IV + "\" \"%1\"");
  addFile(p("/Program Files/iv/") + IV);
  ConversionSettings settings;
  ConverterCommands commands;
  EXPECT_EQ(locateIrfanView(settings, &commands), Location::Found);
  EXPECT_EQ(commands.irfanViewCommand, quoted(p("/Program Files/iv/") + IV));
}

TEST_F(StandInSelection, LooksUpEachConverterAtMostOnceAndFillsOnlyItsField) {
  // Converters found through the registry get their full path, so the
  // command fields show which engine was located.
  enum Present { kNone = 0, kImageMagick = 1, kGhostscript = 2, kIrfanView = 4, kAll = 7 };
  const std::string imPath = p("/im/") + IM;
  const std::string gsPath = p("/gs/") + GS;
  const std::string ivPath = p("/iv/") + IV;
  // clang-format off
  struct Case {
    const char* why;
    EngineKind requested;
    const char* inputType;
    const char* outputType;
    // A sum of the Present bits: kGhostscript | kIrfanView is 6, which leaves ImageMagick out. An
    // engine with its bit unset has neither a record nor a file.
    int present;
    // The exact searches in order. An engine that is missing costs its classic name and then its
    // newer one, before the fallback engine is tried; an engine that is found through the registry
    // costs one search.
    std::vector<std::string> lookups;
    // Checked for rows where the run goes on. In the rows that end with status 1 no engine is
    // returned, and the value is not compared.
    EngineKind engine;
    std::string output;
    int exitStatus;  // -1: the run goes on
  } cases[] = {
      {"ImageMagick found", EngineKind::Auto, "jpg", "png", kAll, {IM}, EngineKind::ImageMagick,
       "", -1},
      {"ImageMagick missing: IrfanView", EngineKind::ImageMagick, "eps", "pdf",
       kGhostscript | kIrfanView, lookups({IM.c_str(), IM7, IV.c_str()}), EngineKind::IrfanView,
       "Error: Cannot find ImageMagick! Use IrfanView instead.\n", -1},
      {"neither ImageMagick nor IrfanView", EngineKind::Auto, "jpg", "gif", kGhostscript,
       lookups({IM.c_str(), IM7, IV.c_str(), IV64}), EngineKind::IrfanView,
       "Error: Cannot find either ImageMagick or IrfanView!\n", 1},
      {"IrfanView found", EngineKind::IrfanView, "ps", "jpg", kAll, {IV}, EngineKind::IrfanView,
       "", -1},
      {"IrfanView missing: ImageMagick", EngineKind::IrfanView, "jpg", "png", kImageMagick,
       lookups({IV.c_str(), IV64, IM.c_str()}), EngineKind::ImageMagick,
       "Error: Cannot find IrfanView! Use ImageMagick instead.\n", -1},
      {"neither IrfanView nor ImageMagick", EngineKind::IrfanView, "jpg", "png", kGhostscript,
       lookups({IV.c_str(), IV64, IM.c_str(), IM7}), EngineKind::ImageMagick,
       "Error: Cannot find either IrfanView or ImageMagick!\n", 1},
      {"Ghostscript found", EngineKind::Auto, "ps", "png", kGhostscript, {GS},
       EngineKind::Ghostscript, "", -1},
      {"Ghostscript missing has no fallback", EngineKind::Auto, "ps", "png",
       kImageMagick | kIrfanView, lookups({GS.c_str(), GS64}), EngineKind::Ghostscript,
       "Error: Cannot find Ghostscript!\n", 1},
      {"both type lines, then ImageMagick", EngineKind::Ghostscript, "jpg", "gif", kAll, {IM},
       EngineKind::ImageMagick,
       "Unsopported type of input image(s): jpg! Use ImageMagick instead!\n"
       "Unsopported type of output image(s): gif! Use ImageMagick instead!\n",
       -1},
      {"the archiver engines locate nothing", EngineKind::Auto, "eps", "gz", kNone, {},
       EngineKind::PacompGz, "", -1},
      {"", EngineKind::Auto, "eps", "gzeps", kNone, {}, EngineKind::PacompGzEps, "", -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    if (c.present & kImageMagick) {
      // Recorded in the registry and not as a search hit on purpose: a hit would give a bare name,
      // while this route gives a full path to compare with imPath.
      setRegistryValue(HKLM, kImageMagickKey, "BinPath", p("/im"));
      addFile(imPath);
    }
    if (c.present & kGhostscript) {
      recordGhostscript("SOFTWARE\\GPL Ghostscript", "9.04", p("/gs/gsdll32.dll"));
      addFile(gsPath);
    }
    if (c.present & kIrfanView) {
      setRegistryValue(HKCR, kIrfanViewKey, nullptr, quoted(ivPath) + " \"%1\"");
      addFile(ivPath);
    }
    ConversionSettings settings;
    settings.engine = c.requested;
    settings.inputType = c.inputType;
    settings.outputType = c.outputType;
    // Started right before the call and fetched after the catch, so it is ended on the exit path
    // as well. Google Test allows one stdout capture at a time, and one left open would abort the
    // next row.
    testing::internal::CaptureStdout();
    int exitStatus = -1;
    SelectedEngine selected;
    try {
      // When hostExit throws, the assignment does not happen and selected keeps its initial state,
      // so it may not be examined for such a row.
      selected = selectEngine(settings);
    } catch (const ExitCalled& exit) {
      exitStatus = exit.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.why;
    EXPECT_EQ(exitStatus, c.exitStatus) << c.why;
    EXPECT_EQ(standIn().searchLookups, c.lookups) << c.why;
    // A run that ends names the engine it could not find in its line.
    if (exitStatus != -1) continue;
    EXPECT_EQ(selected.kind, c.engine) << c.why;
    // The engine that was found runs with its own located command; the
    // archiver is located by each conversion.
    EXPECT_EQ(selected.command, c.engine == EngineKind::ImageMagick   ? imPath
                                : c.engine == EngineKind::Ghostscript ? gsPath
                                : c.engine == EngineKind::IrfanView   ? ivPath
                                                                      : "")
        << c.why;
  }
}

TEST_F(StandInLocation, TodaysInstallationsWhereTheClassicRouteFindsNothing) {
  enum Engine { kIM, kGS, kIV };
  // clang-format off
  struct Case {
    const char* why;
    Engine engine;
    void (*prepare)();
    // The whole table is built before any row is skipped, rows about a missing name included. That
    // is why they use nameOf(): making a std::string from a null pointer would be undefined.
    bool runs;  // false where the platform lacks the name the case is about
    int code;
    std::string command;
    bool nameGiven = false;  // as -iconvert= gives converterFileName
  } cases[] = {
      {"BinPath recorded only in the 64-bit view", kIM,
       [] {
         setRegistryValue(HKLM, kImageMagickKey, "BinPath", p("/im7"), RegistryView::Only64Bit);
         addFile(p("/im7/") + IM);
       },
       true, 0, p("/im7/") + IM},
      {"the 32-bit view's BinPath lacks convert; the 64-bit view's has it", kIM,
       [] {
         // A BinPath is recorded in both views, but a converter file is added under /im7 alone. A
         // search that ended at the first record would give up with /im6.
         setRegistryValue(HKLM, kImageMagickKey, "BinPath", p("/im6"));
         setRegistryValue(HKLM, kImageMagickKey, "BinPath", p("/im7"), RegistryView::Only64Bit);
         addFile(p("/im7/") + IM);
       },
       true, 0, p("/im7/") + IM},
      {"magick along the search path when convert is nowhere", kIM,
       [] { standIn().searchHits[IM7] = p("/usr/bin/") + IM7; }, true, 0, IM7},
      {"magick in the Windows directory is refused", kIM,
       [] {
         // The refusal of the Windows directory has to hold for the second name as well, not just
         // for the classic one.
         standIn().environment["windir"] = p("/win");
         standIn().searchHits[IM7] = p("/win/") + IM7;
       },
       true, 1, "before"},
      {"magick in BinPath of either view", kIM,
       [] {
         setRegistryValue(HKLM, kImageMagickKey, "BinPath", p("/Image Magick"),
                          RegistryView::Only64Bit);
         addFile(p("/Image Magick/") + IM7);
       },
       true, 0, quoted(p("/Image Magick/") + IM7)},
      {"a name given by -iconvert= is the only one looked for", kIM,
       [] {
         // Both ways to the newer name are prepared, a search hit and a file in BinPath. Staying
         // unlocated shows that neither is taken once the name was given.
         standIn().searchHits[IM7] = p("/usr/bin/") + IM7;
         setRegistryValue(HKLM, kImageMagickKey, "BinPath", p("/im7"), RegistryView::Only64Bit);
         addFile(p("/im7/") + IM7);
       },
       true, 1, "before", true},
      {"Ghostscript recorded only in the 64-bit view", kGS,
       [] {
         setRegistryValue(HKLM, "SOFTWARE\\GPL Ghostscript\\10.05", "GS_DLL",
                          p("/gs/bin/gsdll64.dll"), RegistryView::Only64Bit);
         addFile(p("/gs/bin/") + GS);
       },
       true, 0, p("/gs/bin/") + GS},
      {"the greatest version across both views, in the 64-bit view", kGS,
       [] {
         // "9.56" beats "9.27" at the third character. The interpreter lies beside the 64-bit
         // view's library alone, so a choice made in the 32-bit view would end in code 2.
         recordGhostscript("SOFTWARE\\GPL Ghostscript", "9.27", p("/gs927/gsdll32.dll"));
         setRegistryValue(HKLM, "SOFTWARE\\GPL Ghostscript\\9.56", "GS_DLL",
                          p("/gs956/gsdll64.dll"), RegistryView::Only64Bit);
         addFile(p("/gs956/") + GS);
       },
       true, 0, p("/gs956/") + GS},
      {"only the greatest across both views is tried, by byte order", kGS,
       [] {
         // In byte order "9.04" is greater than "10.00", so the 32-bit record is chosen. Its
         // directory has no interpreter, and the one beside 10.00 is not tried, hence code 2.
         recordGhostscript("SOFTWARE\\GPL Ghostscript", "9.04", p("/gs904/gsdll32.dll"));
         setRegistryValue(HKLM, "SOFTWARE\\GPL Ghostscript\\10.00", "GS_DLL",
                          p("/gs1000/gsdll64.dll"), RegistryView::Only64Bit);
         addFile(p("/gs1000/") + GS);
       },
       true, 2, "before"},
      {"AFPL in one view over GPL in the other", kGS,
       [] {
         // GPL has the greater version and AFPL sits in the other view, with interpreters beside
         // both. The product order is thus applied across the views before versions count.
         setRegistryValue(HKLM, "SOFTWARE\\GPL Ghostscript\\9.00", "GS_DLL", p("/gpl/x.dll"),
                          RegistryView::Only64Bit);
         recordGhostscript("SOFTWARE\\AFPL Ghostscript", "8.00", p("/afpl/x.dll"));
         addFile(p("/gpl/") + GS);
         addFile(p("/afpl/") + GS);
       },
       true, 0, p("/afpl/") + GS},
      {"the 64-bit console program beside the library", kGS,
       [] {
         // Only the 64-bit program is put beside the library, so the classic name has to fail
         // there before the second name is tried in the same directory.
         setRegistryValue(HKLM, "SOFTWARE\\GPL Ghostscript\\10.05", "GS_DLL",
                          p("/gs/bin/gsdll64.dll"), RegistryView::Only64Bit);
         addFile(p("/gs/bin/") + nameOf(GS64));
       },
       GS64 != nullptr, 0, p("/gs/bin/") + nameOf(GS64)},
      {"the 64-bit console program along the search path", kGS,
       [] { standIn().searchHits[nameOf(GS64)] = p("/gs/bin/") + nameOf(GS64); },
       GS64 != nullptr, 0, nameOf(GS64)},
      {"64-bit IrfanView along the search path", kIV,
       [] { standIn().searchHits[nameOf(IV64)] = p("/iv/") + nameOf(IV64); },
       IV64 != nullptr, 0, nameOf(IV64)},
      {"... but not from the Windows directory", kIV,
       [] {
         standIn().environment["windir"] = p("/win");
         standIn().searchHits[nameOf(IV64)] = p("/WIN/") + nameOf(IV64);
       },
       IV64 != nullptr, 1, "before"},
  };
  // clang-format on
  for (const Case& c : cases) {
    if (!c.runs) continue;
    resetStandIn();
    c.prepare();
    ConversionSettings settings;
    ConverterCommands commands;
    settings.converterFileNameGiven = c.nameGiven;
    // Points at the one field that the row's engine fills, so the seed text and the final check
    // are the same for all three engines.
    std::string* field = c.engine == kIM   ? &commands.imageMagickCommand
                         : c.engine == kGS ? &commands.ghostscriptCommand
                                           : &commands.irfanViewCommand;
    *field = "before";
    int code = c.engine == kIM   ? static_cast<int>(locateImageMagick(settings, &commands))
               : c.engine == kGS ? static_cast<int>(locateGhostscript(settings, &commands))
                                 : static_cast<int>(locateIrfanView(settings, &commands));
    EXPECT_EQ(code, c.code) << c.why;
    EXPECT_EQ(*field, c.command) << c.why;
    EXPECT_EQ(standIn().openKeys, 0) << c.why;
  }
}

TEST_F(StandInSelection, GhostscriptIsAskedForItsDevicesOnlyWhenTheRunNeedsIt) {
  // The two help texts differ in the device names that matter: this one has eps2write and ps2write
  // but neither epswrite nor pswrite, and the next one the reverse.
  const std::string todays = "Available devices:\n   eps2write pdfwrite ps2write\nSearch path:\n";
  const std::string old = "Available devices:\n   epswrite pdfwrite pswrite\nSearch path:\n";
  const std::string installed = p("/gs/") + GS;
  const std::string spaced = p("/Program Files/gs/") + GS;
  // clang-format off
  struct Case {
    const char* why;
    // Comes in three forms: a full path, a quoted path and a bare name. The first two are asked
    // directly, the quoted one without its quotes; the bare name goes through the search path
    // first.
    std::string command;  // ghostscriptCommand as location left it
    // "PS" in capitals is expected to give ps2write, so the type has to be matched without regard
    // to case.
    const char* outputType;
    const char* options;
    const std::string* help;  // nullptr: the program cannot be started
    std::vector<std::string> asked;
    // Empty when no successor is needed or none can be established, and the table's device then
    // stays in use.
    std::string device;
  } cases[] = {
      {"eps output, epswrite missing", installed, "eps", "", &todays, {installed + " -h"},
       "eps2write"},
      {"ps output, pswrite missing", installed, "PS", "", &todays, {installed + " -h"},
       "ps2write"},
      {"epswrite listed: the table's device", installed, "epi", "", &old, {installed + " -h"}, ""},
      {"a quoted command text names the program without its quotes", quoted(spaced), "eps", "",
       &todays, {spaced + " -h"}, "eps2write"},
      {"a bare name is asked by the path the search finds", GS, "eps", "", &todays,
       {installed + " -h"}, "eps2write"},
      {"a Ghostscript that cannot be started keeps the table's device", installed, "eps", "",
       nullptr, {installed + " -h"}, ""},
      {"a device handed on: nothing asked", installed, "eps", " -sDEVICE=eps2write", &todays, {},
       ""},
      {"a device that was never dropped: nothing asked", installed, "png", "", &todays, {}, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    resetStandIn();
    standIn().searchHits[GS] = installed;
    // With a null help text neither path is listed, and captureProgramOutput reports failure. The
    // attempt is logged before that, so the row still expects one call.
    if (c.help != nullptr) {
      standIn().programOutputs[installed] = *c.help;
      standIn().programOutputs[spaced] = *c.help;
    }
    ConversionSettings settings;
    settings.engine = EngineKind::Ghostscript;
    settings.outputType = c.outputType;
    settings.passThroughOptions = c.options;
    const std::string device = successorDevice(settings, c.command);
    // An empty list proves that Ghostscript was not started at all, which the device alone cannot
    // show: it is empty too when the program was asked and still lists epswrite.
    EXPECT_EQ(standIn().captures, c.asked) << c.why;
    EXPECT_EQ(device, c.device) << c.why;
  }
}
