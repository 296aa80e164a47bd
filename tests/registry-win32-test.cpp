// SPDX-License-Identifier: Apache-2.0
// The registry of a real Windows host (Wine's in the test run): the host's
// registry reads with their capacities, then engine location through the
// installation records. Every test creates the keys it reads and deletes
// them again; a machine that already holds one of those keys (a real
// installation) skips the test rather than touch it.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/conversion-settings.h"
#include "engines/engine-location.h"
#include "host/registry.h"
#include "support/test-support.h"

namespace {

// Every hive other than LocalMachine falls through to HKEY_CLASSES_ROOT, so a further hive would
// need a branch of its own here.
HKEY rootOf(RegistryHive hive) {
  return hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
}

// The access flag that selects a registry view; the tests run as a 64-bit
// program, whose own view is the 64-bit one.
REGSAM viewFlag(RegistryView view) {
  // The result is combined with KEY_READ, KEY_WRITE or KEY_ALL_ACCESS. Default adds no bit and so
  // leaves the choice to the process's own view.
  return view == RegistryView::Only32Bit   ? KEY_WOW64_32KEY
         : view == RegistryView::Only64Bit ? KEY_WOW64_64KEY
                                           : 0;
}

// True only when the key opens for reading; any other result of the open counts as absent. The
// view matters: a key stored in one view of HKLM\SOFTWARE can be absent from the other.
bool keyExists(RegistryHive hive, const std::string& path,
               RegistryView view = RegistryView::Default) {
  HKEY key;
  if (::RegOpenKeyExA(rootOf(hive), path.c_str(), 0, KEY_READ | viewFlag(view), &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

// Stores bytes as a value of hive\path (valueName nullptr: the default
// value) in the given view, creating the key.
void setRawValue(RegistryHive hive, const std::string& path, const char* valueName, DWORD type,
                 const void* bytes, DWORD size, RegistryView view = RegistryView::Default) {
  HKEY key;
  // RegCreateKeyExA also creates the missing keys along the path, so callers can store a value
  // several levels down in one step. ASSERT_EQ leaves this helper only, with the failure recorded
  // and no handle to close; the calling test goes on.
  ASSERT_EQ(::RegCreateKeyExA(rootOf(hive), path.c_str(), 0, nullptr, 0, KEY_WRITE | viewFlag(view),
                              nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  // EXPECT rather than ASSERT, so that a failed store still reaches RegCloseKey below.
  EXPECT_EQ(::RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(bytes), size),
            ERROR_SUCCESS)
      << path;
  ::RegCloseKey(key);
}

// A text value stored with its terminator, as installers store them.
void setText(RegistryHive hive, const std::string& path, const char* valueName,
             const std::string& text, RegistryView view = RegistryView::Default) {
  // The size counts the terminator: "machine" is stored as 8 bytes, and an empty text as one zero
  // byte.
  setRawValue(hive, path, valueName, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1),
              view);
}

// Deletes hive\path with everything below it, in the given view.
void deleteTree(RegistryHive hive, const std::string& path, RegistryView view) {
  // RegDeleteTreeA names its target relative to an open key and takes no view, so the parent is
  // opened first and its handle carries the view. "SOFTWARE\X" gives the parent "SOFTWARE" and the
  // subkey "X". For a path without a backslash, such as "IrfanView", rfind gives npos: the parent
  // is the hive's root, and npos + 1 wraps to 0, so the whole path is the subkey.
  std::string::size_type separator = path.rfind('\\');
  HKEY parent;
  if (::RegOpenKeyExA(rootOf(hive),
                      separator == std::string::npos ? "" : path.substr(0, separator).c_str(), 0,
                      KEY_ALL_ACCESS | viewFlag(view), &parent) != ERROR_SUCCESS) {
    // Nothing is reported here, nor is the result of the deletion looked at; the destructor of
    // OwnedKeys checks afterwards that the key is gone.
    return;
  }
  ::RegDeleteTreeA(parent, path.substr(separator + 1).c_str());
  ::RegCloseKey(parent);
}

// Makes a key without any values, in the process's own view; setText cannot do that, as it always
// stores a value with the key.
void createKey(RegistryHive hive, const std::string& path) {
  HKEY key;
  ASSERT_EQ(::RegCreateKeyExA(rootOf(hive), path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
            ERROR_SUCCESS)
      << path;
  ::RegCloseKey(key);
}

// Owns top-level keys for one test: they must be absent at the start, and
// whatever the test creates under them is deleted at the end, on every
// path out of the test.
class OwnedKeys {
 public:
  struct Key {
    // Each entry names one key in one view. A test that writes to both views has to list the key
    // twice, since deleting it in one view leaves the other's copy in place.
    RegistryHive hive;
    std::string path;
    RegistryView view = RegistryView::Default;
  };
  // Only looks and creates nothing, so it must run before the test's first write; later the test's
  // own keys would count as already there.
  explicit OwnedKeys(std::vector<Key> keys) : keys_(std::move(keys)) {
    for (const Key& key : keys_) {
      if (keyExists(key.hive, key.path, key.view)) preexisting_ = key.path;
    }
  }
  ~OwnedKeys() {
    // With a key found at the start, none of the listed keys is deleted: they may belong to a real
    // installation, and the test has skipped before writing anything.
    if (!preexisting_.empty()) return;
    for (const Key& key : keys_) deleteTree(key.hive, key.path, key.view);
    // deleteTree reports no failure, so this second pass is what turns a leftover key into a
    // failed test. Such a key would otherwise make the next run skip.
    for (const Key& key : keys_) {
      EXPECT_FALSE(keyExists(key.hive, key.path, key.view)) << key.path << " was left behind";
    }
  }
  // With a copy, the first of the two to be destroyed would delete the keys while the test still
  // reads them.
  OwnedKeys(const OwnedKeys&) = delete;
  OwnedKeys& operator=(const OwnedKeys&) = delete;
  // The first key that existed before the test, or empty.
  const std::string& preexisting() const { return preexisting_; }

 private:
  std::vector<Key> keys_;
  std::string preexisting_;
};

const RegistryHive HKLM = RegistryHive::LocalMachine;
const RegistryHive HKCR = RegistryHive::ClassesRoot;
// Below SOFTWARE, which Windows keeps separately for 32-bit and 64-bit programs; the test of the
// two views depends on that.
const char kTestKey[] = "SOFTWARE\\Brovanta Registry Test";

}  // namespace

TEST(HostWin32Registry, OpensKeysOfBothHives) {
  // Declared before any key holder, so it is destroyed after them and deletes the keys last. The
  // same order is kept in the other tests.
  OwnedKeys owned({{HKLM, kTestKey}, {HKCR, "Brovanta.Registry.Test"}});
  // GTEST_SKIP returns from the test at once, so it has to stand before the first setText. The
  // destructor of owned still runs, and then deletes nothing.
  if (!owned.preexisting().empty()) GTEST_SKIP() << owned.preexisting() << " exists already";
  setText(HKLM, std::string(kTestKey) + "\\Current", "Name", "machine");
  // A nullptr name stores the key's default value, which is where Windows keeps the command of an
  // "open" entry.
  setText(HKCR, "Brovanta.Registry.Test\\shell\\open\\command", nullptr, "classes");

  std::string text;
  {
    RegistryKeyHolder key(hostRegistryOpen(HKLM, std::string(kTestKey) + "\\Current"));
    ASSERT_NE(key.get(), nullptr);
    EXPECT_TRUE(hostRegistryQueryText(key.get(), "Name", 264, &text));
    EXPECT_EQ(text, "machine");
  }
  {
    // The key path is matched without case, as the host does.
    RegistryKeyHolder key(hostRegistryOpen(HKCR, "brovanta.registry.test\\SHELL\\open\\command"));
    ASSERT_NE(key.get(), nullptr);
    EXPECT_TRUE(hostRegistryQueryText(key.get(), nullptr, 264, &text));
    EXPECT_EQ(text, "classes");
  }
  // A key that does not exist gives nullptr. The next line asks for a path that does exist, but in
  // the other hive, so a hit there would mean that the hive was ignored.
  EXPECT_EQ(hostRegistryOpen(HKLM, std::string(kTestKey) + "\\Missing"), nullptr);
  EXPECT_EQ(hostRegistryOpen(HKCR, std::string(kTestKey) + "\\Current"), nullptr);
}

TEST(HostWin32Registry, EachViewKeepsItsOwnKeys) {
  // One entry for each view, so that both are checked at the start and cleared at the end,
  // although only the 32-bit one is written.
  OwnedKeys owned({{HKLM, kTestKey, RegistryView::Only32Bit},
                   {HKLM, kTestKey, RegistryView::Only64Bit}});
  if (!owned.preexisting().empty()) GTEST_SKIP() << owned.preexisting() << " exists already";
  const std::string path = std::string(kTestKey) + "\\Current";
  setText(HKLM, path, "Name", "32-bit", RegistryView::Only32Bit);

  // clang-format off
  struct Case {
    RegistryView view;
    bool opens;
  } cases[] = {
      // The tests run as a 64-bit program: its own view is the 64-bit one.
      {RegistryView::Default, false},
      {RegistryView::Only64Bit, false},
      {RegistryView::Only32Bit, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    RegistryKeyHolder key(hostRegistryOpen(HKLM, path, c.view));
    EXPECT_EQ(key.get() != nullptr, c.opens) << static_cast<int>(c.view);
    // The cases that must not open have nothing further to read.
    if (!key) continue;
    // A subkey is opened in the view of its key.
    RegistryKeyHolder parent(hostRegistryOpen(HKLM, kTestKey, c.view));
    ASSERT_NE(parent.get(), nullptr);
    RegistryKeyHolder subkey(hostRegistryOpenSubkey(parent.get(), "Current"));
    std::string text;
    // The text was stored in the 32-bit view alone, so reading it back shows that the subkey came
    // from there, though the call that opened it names no view.
    EXPECT_TRUE(hostRegistryQueryText(subkey.get(), "Name", 264, &text));
    EXPECT_EQ(text, "32-bit");
  }
}

// The capacity includes the terminator. With 264, a text of 263 characters fits, and one of 264 is
// refused rather than cut short. A value stored without a terminator needs room for one as well,
// whatever its registry type.
TEST(HostWin32Registry, ValuesAreReadWithinTheirCapacity) {
  OwnedKeys owned({{HKLM, kTestKey}});
  if (!owned.preexisting().empty()) GTEST_SKIP() << owned.preexisting() << " exists already";
  const std::string path = std::string(kTestKey) + "\\Values";
  const std::string text263(263, 'a');
  const std::string text264(264, 'b');
  setText(HKLM, path, "fits", text263);
  setText(HKLM, path, "long", text264);
  setText(HKLM, path, "empty", "");
  // Stored without a terminator: 264 bytes leave no room for one; 263 do.
  setRawValue(HKLM, path, "bare264", REG_SZ, text264.data(), 264);
  setRawValue(HKLM, path, "bare263", REG_SZ, text263.data(), 263);
  // Stored as REG_BINARY: the read is expected to succeed all the same, so the type of a value
  // does not decide whether it can be read as text.
  setRawValue(HKLM, path, "bare3", REG_BINARY, "xyz", 3);
  // A zero inside the bytes ends the text.
  setRawValue(HKLM, path, "inner", REG_BINARY, "ab\0cd", 5);
  setText(HKLM, path, nullptr, "default");

  RegistryKeyHolder key(hostRegistryOpen(HKLM, path));
  ASSERT_NE(key.get(), nullptr);
  // clang-format off
  struct Case {
    // nullptr asks for the default value, which the table expects to be read like a named one.
    const char* name;
    bool read;
    std::string text;  // when read
  } cases[] = {
      {"fits", true, text263},   {"long", false, ""},   {"empty", true, ""},
      {"bare264", false, ""},    {"bare263", true, text263}, {"bare3", true, "xyz"},
      {"inner", true, "ab"},     {nullptr, true, "default"}, {"missing", false, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    const char* name = c.name == nullptr ? "(default)" : c.name;
    // A marker that no stored text equals: after a refused read it must still be there, which
    // shows that a failure leaves the caller's string alone.
    std::string value = "untouched";
    EXPECT_EQ(hostRegistryQueryText(key.get(), c.name, 264, &value), c.read) << name;
    EXPECT_EQ(value, c.read ? c.text : "untouched") << name;
  }
  // The capacity given is the one used.
  std::string value;
  // "xyz" needs 4 bytes with its terminator, so a capacity of 3 fails and 4 succeeds.
  EXPECT_FALSE(hostRegistryQueryText(key.get(), "bare3", 3, &value));
  EXPECT_TRUE(hostRegistryQueryText(key.get(), "bare3", 4, &value));
}

TEST(HostWin32Registry, SubkeysAreListedUntilNoMoreItems) {
  OwnedKeys owned({{HKLM, kTestKey}});
  if (!owned.preexisting().empty()) GTEST_SKIP() << owned.preexisting() << " exists already";
  const std::string path = std::string(kTestKey) + "\\Versions";
  // Storing a value creates the version's subkey and, the first time, the "Versions" key above it.
  for (const std::string& name : {std::string("8.15"), std::string("10.00"), std::string("Z")}) {
    setText(HKLM, path + "\\" + name, "GS_DLL", name);
  }
  createKey(HKLM, path + "\\empty");

  RegistryKeyHolder key(hostRegistryOpen(HKLM, path));
  ASSERT_NE(key.get(), nullptr);
  std::vector<std::string> names;
  std::uint32_t index = 0;
  std::string name;
  long result;
  // The index moves on by one after each success. Any result other than 0 ends the loop, an error
  // included, which is why the result is compared with kRegistryNoMoreItems afterwards.
  while ((result = hostRegistryEnumSubkey(key.get(), index, &name)) == 0) {
    names.push_back(name);
    ++index;
  }
  EXPECT_EQ(result, kRegistryNoMoreItems);
  // Three versions and the key "empty", which holds no value and is listed all the same.
  EXPECT_EQ(index, 4u);
  // Sorted so that the test does not depend on the order of listing. The comparison goes by bytes:
  // "10.00" comes before "8.15" because '1' is less than '8', and "Z" before "empty" because
  // capitals come before small letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"10.00", "8.15", "Z", "empty"}));

  RegistryKeyHolder subkey(hostRegistryOpenSubkey(key.get(), "8.15"));
  ASSERT_NE(subkey.get(), nullptr);
  std::string value;
  EXPECT_TRUE(hostRegistryQueryText(subkey.get(), "GS_DLL", 264, &value));
  EXPECT_EQ(value, "8.15");
  EXPECT_EQ(hostRegistryOpenSubkey(key.get(), "9.99"), nullptr);
  // A key without subkeys ends at once.
  RegistryKeyHolder empty(hostRegistryOpenSubkey(key.get(), "empty"));
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_EQ(hostRegistryEnumSubkey(empty.get(), 0, &name), kRegistryNoMoreItems);
}

namespace {

enum class Engine { ImageMagick, Ghostscript, IrfanView };

// One value an installation leaves behind; "<d>" stands for the test's
// temporary directory.
struct Record {
  RegistryHive hive;
  std::string key;
  const char* valueName;  // nullptr: the default value
  std::string text;
  // Default is the 64-bit view here, the tests being a 64-bit program; inView puts a record into a
  // chosen view instead.
  RegistryView view = RegistryView::Default;
};

struct LocationCase {
  // Printed with a failed check, as it is the only thing that tells which row of a table failed.
  const char* why;
  Engine engine;
  std::vector<Record> registry;
  std::vector<std::string> files;  // below <d>; a closing "\\" makes a directory
  std::string path;                // PATH; "<d>\\none" names an empty directory
  std::string windir;
  // The locating function's result as a number. In the tables 0 comes with a command, 1 means that
  // no usable record was found, and 2 that a record was read but led to no program file.
  int code;
  std::string command;  // the command field afterwards; empty: left unlocated
  // nullptr leaves the settings as they are by default; a name is passed on as if the user had
  // given it.
  const char* converterFileName = nullptr;
};

// Replaces every "<d>", searching again from the start each time. This ends because a Windows path
// cannot contain '<', so the inserted directory never brings in a new "<d>". The 3 is the length
// of the placeholder.
std::string expand(const std::string& text, const std::string& d) {
  std::string result = text;
  for (std::string::size_type at; (at = result.find("<d>")) != std::string::npos;) {
    result.replace(at, 3, d);
  }
  return result;
}

const char kImageMagick[] = "SOFTWARE\\ImageMagick\\Current";
const char kGnu[] = "SOFTWARE\\GNU Ghostscript";
const char kGpl[] = "SOFTWARE\\GPL Ghostscript";
const char kAfpl[] = "SOFTWARE\\AFPL Ghostscript";
const char kIrfanView[] = "IrfanView\\shell\\open\\command";

// Every key that engine location reads, in each view, owned by each case.
std::vector<OwnedKeys::Key> locationKeys() {
  // IrfanView's key is listed once, and the four keys below SOFTWARE once for each view, which
  // makes nine. The top key of each product is owned rather than the subkey that is read, so
  // nothing is left behind above "Current" or a version.
  std::vector<OwnedKeys::Key> keys = {{HKCR, "IrfanView"}};
  for (RegistryView view : {RegistryView::Only32Bit, RegistryView::Only64Bit}) {
    for (const char* path : {"SOFTWARE\\ImageMagick", kGnu, kGpl, kAfpl}) {
      keys.push_back({HKLM, path, view});
    }
  }
  return keys;
}

Record binPath(const std::string& text) { return {HKLM, kImageMagick, "BinPath", text}; }
// The version becomes a subkey: kGpl with "8.54" gives "SOFTWARE\GPL Ghostscript\8.54", and the
// value is stored in that key.
Record gsRecord(const char* key, const std::string& version, const char* valueName,
                const std::string& text) {
  return {HKLM, std::string(key) + "\\" + version, valueName, text};
}
Record openCommand(const std::string& text) { return {HKCR, kIrfanView, nullptr, text}; }

// Gives each case its own keys, directory and environment, runs one locating function, and
// compares its code and command. No case sees what an earlier one recorded.
void runLocationCases(const std::vector<LocationCase>& cases) {
  for (const LocationCase& c : cases) {
    // Constructed inside the loop, so the records of one case are deleted before the next one
    // starts.
    OwnedKeys owned(locationKeys());
    // Returns from this helper, so the remaining cases of the table are not run either.
    if (!owned.preexisting().empty()) GTEST_SKIP() << owned.preexisting() << " exists already";
    TempDir temp;
    const std::string d = temp.path();
    // Always made, so that a PATH of "<d>\none" is a real directory with nothing to find in it,
    // and the registry has to supply the answer.
    makeDirectories(d + "\\none");
    for (const std::string& file : c.files) {
      std::string path = d + "\\" + file;
      if (path.back() == '\\') {
        makeDirectories(path);
      } else {
        // "im\convert.exe" makes the directory "im" and an empty file in it. An empty file is
        // enough because the program is only located here, never started. There is always a
        // backslash to cut at, the one that joins d and the name.
        makeDirectories(path.substr(0, path.rfind('\\')));
        writeFile(path, "");
      }
    }
    for (const Record& record : c.registry) {
      setText(record.hive, record.key, record.valueName, expand(record.text, d), record.view);
    }
    // Replaces PATH as a whole, so a converter on the machine's own PATH does not decide a case.
    ScopedEnv path("PATH", expand(c.path, d));
    // Points into the temporary directory, so a case can place a program in "the Windows
    // directory" without touching the real one.
    ScopedEnv windir("windir", expand(c.windir, d));

    ConversionSettings settings;
    ConverterCommands commands;
    if (c.converterFileName != nullptr) {
      // The name and the flag go together: the flag marks the name as the user's choice, and the
      // name is then the only program looked for.
      settings.converterFileName = c.converterFileName;
      settings.converterFileNameGiven = true;  // as -iconvert= gives it
    }
    // No case expects -1, so a case whose engine had no branch in the switch would fail.
    int code = -1;
    std::string command;
    switch (c.engine) {
      case Engine::ImageMagick:
        code = static_cast<int>(locateImageMagick(settings, &commands));
        command = commands.imageMagickCommand;
        break;
      case Engine::Ghostscript:
        code = static_cast<int>(locateGhostscript(settings, &commands));
        command = commands.ghostscriptCommand;
        break;
      case Engine::IrfanView:
        code = static_cast<int>(locateIrfanView(settings, &commands));
        command = commands.irfanViewCommand;
        break;
    }
    // EXPECT keeps the loop going, so one run shows every failing row.
    EXPECT_EQ(code, c.code) << c.why;
    EXPECT_EQ(command, expand(c.command, d)) << c.why;
  }
}

}  // namespace

TEST(RegistryLocation, ImageMagickThroughBinPath) {
  // PATH is tried before BinPath. In the refusal case, PATH also lists "<d>\im", yet the full path
  // from BinPath is expected: after a refused hit the search does not go on along PATH. That case
  // also spells windir as "WINDOWS", so the directories are compared without regard to case.
  const Engine IM = Engine::ImageMagick;
  // The missing backslash is added to BinPath when needed, and quotes are put around the command
  // only when the path holds a blank. A directory called "convert.exe" is not accepted as the
  // program.
  const std::string none = "<d>\\none";
  // The two long BinPaths show the limit of 264 with the terminator: 263 characters are read but
  // lead to no file, which gives 2; 264 cannot be read and count as nothing recorded, which gives
  // 1.
  const std::string windows = "<d>\\windows";
  // clang-format off
  runLocationCases({
      {"BinPath without a closing backslash", IM, {binPath("<d>\\im")}, {"im\\convert.exe"},
       none, windows, 0, "<d>\\im\\convert.exe"},
      {"BinPath with a closing backslash gives the same path", IM, {binPath("<d>\\im\\")},
       {"im\\convert.exe"}, none, windows, 0, "<d>\\im\\convert.exe"},
      {"a blank in the path: the command text is quoted", IM, {binPath("<d>\\Image Magick")},
       {"Image Magick\\convert.exe"}, none, windows, 0,
       "\"<d>\\Image Magick\\convert.exe\""},
      {"a convert.exe in the Windows directory is refused for BinPath's", IM,
       {binPath("<d>\\im")}, {"windows\\convert.exe", "im\\convert.exe"},
       "<d>\\windows;<d>\\im", "<d>\\WINDOWS", 0, "<d>\\im\\convert.exe"},
      {"refused, and nothing recorded", IM, {}, {"windows\\convert.exe"}, windows, windows, 1,
       ""},
      {"a hit outside the Windows directory is taken as the bare name", IM,
       {binPath("<d>\\im")}, {"bin\\convert.exe", "im\\convert.exe"}, "<d>\\bin", windows, 0,
       "convert.exe"},
      {"the -iconvert= name is looked for in BinPath", IM, {binPath("<d>\\im")},
       {"im\\convert.exe", "im\\magick.exe"}, none, windows, 0, "<d>\\im\\magick.exe",
       "magick.exe"},
      {"no converter in BinPath", IM, {binPath("<d>\\im")}, {"im\\"}, none, windows, 2,
       ""},
      {"a directory of the converter's name in BinPath", IM, {binPath("<d>\\im")},
       {"im\\convert.exe\\"}, none, windows, 2, ""},
      {"an empty BinPath", IM, {binPath("")}, {}, none, windows, 1, ""},
      {"a BinPath of 263 characters is read", IM, {binPath(std::string(263, 'x'))}, {}, none,
       windows, 2, ""},
      {"one of 264 characters is unreadable", IM, {binPath(std::string(264, 'x'))}, {}, none,
       windows, 1, ""},
  });
  // clang-format on
}

TEST(RegistryLocation, GhostscriptThroughTheGreatestVersion) {
  // The product ranks before the version: AFPL 7.00 is taken over GPL 8.00 and GNU 9.00. Within
  // one product the greatest subkey name wins by byte order, so "9.04" beats "10.00" because '9'
  // is greater than '1'.
  const Engine GS = Engine::Ghostscript;
  // Only the greatest subkey of a product is asked for GS_DLL. If it has none, the product yields
  // nothing, even when 8.15 below it has one, but a library found for a lower-ranking product is
  // kept.
  const std::string none = "<d>\\none";
  // The program is looked for in the library's directory, the text up to its last backslash:
  // "<d>\gs854\gsdll32.dll" leads to "<d>\gs854\gswin32c.exe". Without a backslash there is no
  // directory, and the record counts as unusable.
  const std::string windows = "<d>\\windows";
  // clang-format off
  runLocationCases({
      {"8.54 over 8.15", GS,
       {gsRecord(kGpl, "8.15", "GS_DLL", "<d>\\gs815\\gsdll32.dll"),
        gsRecord(kGpl, "8.54", "GS_DLL", "<d>\\gs854\\gsdll32.dll")},
       {"gs815\\gswin32c.exe", "gs854\\gswin32c.exe"}, none, windows, 0,
       "<d>\\gs854\\gswin32c.exe"},
      {"9.04 over 10.00: byte order, not numbers", GS,
       {gsRecord(kGpl, "10.00", "GS_DLL", "<d>\\gs1000\\gsdll32.dll"),
        gsRecord(kGpl, "9.04", "GS_DLL", "<d>\\gs904\\gsdll32.dll")},
       {"gs1000\\gswin32c.exe", "gs904\\gswin32c.exe"}, none, windows, 0,
       "<d>\\gs904\\gswin32c.exe"},
      {"AFPL over GPL over GNU", GS,
       {gsRecord(kGnu, "9.00", "GS_DLL", "<d>\\gnu\\gsdll32.dll"),
        gsRecord(kGpl, "8.00", "GS_DLL", "<d>\\gpl\\gsdll32.dll"),
        gsRecord(kAfpl, "7.00", "GS_DLL", "<d>\\afpl\\gsdll32.dll")},
       {"gnu\\gswin32c.exe", "gpl\\gswin32c.exe", "afpl\\gswin32c.exe"}, none, windows, 0,
       "<d>\\afpl\\gswin32c.exe"},
      {"GPL over GNU", GS,
       {gsRecord(kGnu, "9.00", "GS_DLL", "<d>\\gnu\\gsdll32.dll"),
        gsRecord(kGpl, "8.00", "GS_DLL", "<d>\\gpl\\gsdll32.dll")},
       {"gnu\\gswin32c.exe", "gpl\\gswin32c.exe"}, none, windows, 0,
       "<d>\\gpl\\gswin32c.exe"},
      {"the greatest subkey lacks GS_DLL: that key yields nothing", GS,
       {gsRecord(kGpl, "8.15", "GS_DLL", "<d>\\gs815\\gsdll32.dll"),
        gsRecord(kGpl, "8.54", "GS_LIB", "<d>\\gs854\\lib")},
       {"gs815\\gswin32c.exe"}, none, windows, 1, ""},
      {"... and an earlier key's library stays", GS,
       {gsRecord(kGnu, "7.00", "GS_DLL", "<d>\\gnu\\gsdll32.dll"),
        gsRecord(kGpl, "8.54", "GS_LIB", "<d>\\gs854\\lib")},
       {"gnu\\gswin32c.exe"}, none, windows, 0, "<d>\\gnu\\gswin32c.exe"},
      {"GS_DLL without a backslash", GS, {gsRecord(kGpl, "8.54", "GS_DLL", "gsdll32.dll")},
       {"gswin32c.exe"}, none, windows, 1, ""},
      {"a blank in the library's directory: quoted", GS,
       {gsRecord(kAfpl, "8.54", "GS_DLL", "<d>\\gs 8.54\\bin\\gsdll32.dll")},
       {"gs 8.54\\bin\\gswin32c.exe"}, none, windows, 0,
       "\"<d>\\gs 8.54\\bin\\gswin32c.exe\""},
      {"no interpreter beside the library", GS,
       {gsRecord(kGpl, "8.54", "GS_DLL", "<d>\\gs854\\gsdll32.dll")}, {"gs854\\"}, none,
       windows, 2, ""},
      {"the search path wins over the registry", GS,
       {gsRecord(kGpl, "8.54", "GS_DLL", "<d>\\gs854\\gsdll32.dll")},
       {"gs854\\gswin32c.exe", "bin\\gswin32c.exe"}, "<d>\\bin", windows, 0, "gswin32c.exe"},
  });
  // clang-format on
}

TEST(RegistryLocation, IrfanViewThroughItsOpenCommand) {
  // The program is the text between the first pair of double quotes. For an unquoted path followed
  // by "%1" in quotes, that text is %1, which is no file, so the result is 2 although the program
  // exists.
  const Engine IV = Engine::IrfanView;
  // The recorded quotes are not carried over: the command gets new ones only when the path holds a
  // blank, so the path below "iv" comes out bare.
  const std::string none = "<d>\\none";
  const std::string windows = "<d>\\windows";
  // clang-format off
  runLocationCases({
      {"the quoted program path, with a blank", IV,
       {openCommand("\"<d>\\Irfan View\\i_view32.exe\" \"%1\"")},
       {"Irfan View\\i_view32.exe"}, none, windows, 0,
       "\"<d>\\Irfan View\\i_view32.exe\""},
      {"the quoted program path, without a blank", IV,
       {openCommand("\"<d>\\iv\\i_view32.exe\" \"%1\"")}, {"iv\\i_view32.exe"}, none,
       windows, 0, "<d>\\iv\\i_view32.exe"},
      {"an unquoted path yields the quoted argument, which is no file", IV,
       {openCommand("<d>\\iv\\i_view32.exe \"%1\"")}, {"iv\\i_view32.exe"}, none, windows,
       2, ""},
      {"no double quote at all", IV, {openCommand("<d>\\iv\\i_view32.exe")},
       {"iv\\i_view32.exe"}, none, windows, 2, ""},
      {"nothing recorded", IV, {}, {}, none, windows, 1, ""},
      {"the search path wins", IV, {openCommand("\"<d>\\iv\\i_view32.exe\"")},
       {"iv\\i_view32.exe", "bin\\i_view32.exe"}, "<d>\\bin", windows, 0, "i_view32.exe"},
  });
  // clang-format on
}

// Runs the whole program rather than the locating function alone, to show that a recorded path
// with a blank still works once it is part of a command line.
TEST(RegistryLocation, TheRecordedConverterRunsThroughTheInterpreter) {
  OwnedKeys owned(locationKeys());
  if (!owned.preexisting().empty()) GTEST_SKIP() << owned.preexisting() << " exists already";
  Sandbox sandbox;
  // A convert.exe in the Windows directory comes first on the search path
  // and is refused; the recorded one, in a directory with a blank, runs.
  const std::string windows = sandbox.work() + "\\windows";
  const std::string recorded = sandbox.work() + "\\Image Magick";
  makeDirectories(windows);
  makeDirectories(recorded);
  // Real executables are copied here, not empty files, because the chosen one is started.
  ASSERT_TRUE(::CopyFileA(fakeConverterPath().c_str(), (windows + "\\convert.exe").c_str(), FALSE));
  ASSERT_TRUE(::CopyFileA(fakeConverterPath().c_str(), (recorded + "\\convert.exe").c_str(),
                          FALSE));
  setText(HKLM, kImageMagick, "BinPath", recorded);
  sandbox.setEnv("windir", windows);
  // The Windows directory stands first, so its convert.exe is the first hit and has to be refused
  // before BinPath is read.
  sandbox.setEnv("PATH", windows + ";" + sandbox.bin());
  writeFile(sandbox.at("a.jpg"), "");

  RunResult result = sandbox.run({"-im", "a.jpg", "b.png"});
  // The whole command stands in an outer pair of quotes besides the program's own. The Windows
  // command interpreter strips the first and last quote of such a line; without the extra pair the
  // program's path would lose its opening quote and break at the blank.
  EXPECT_EQ(result.output, ">>>\"\"" + recorded + "\\convert.exe\"  \"a.jpg\" \"b.png\"\"...\n" +
                               "<<<a.jpg => b.png has been finished.\n");
  std::vector<FakeCall> calls = sandbox.calls();
  // ASSERT, because calls[0] is read next and would be out of range on an empty list.
  ASSERT_EQ(calls.size(), 1u) << result.output;
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"a.jpg", "b.png"}));
  EXPECT_TRUE(pathExists(sandbox.at("b.png")));
}

namespace {

const RegistryView k32 = RegistryView::Only32Bit;
const RegistryView k64 = RegistryView::Only64Bit;

// Takes the record by value, so the change of view applies to a copy and the helper can wrap
// binPath or gsRecord directly in a table.
Record inView(Record record, RegistryView view) {
  record.view = view;
  return record;
}

}  // namespace

TEST(RegistryLocation, TodaysInstallationsWhereTheClassicRouteFindsNothing) {
  // The newer name is a fallback: "convert.exe" found through the 32-bit BinPath is taken over a
  // magick.exe on PATH. A name given with -iconvert= switches the fallback off, so a magick.exe in
  // both places still gives 2.
  const Engine IM = Engine::ImageMagick;
  // The records of both views are ranked together by the same rules: 9.56 in one view beats 9.27
  // in the other, and AFPL 8.00 beats GPL 9.00. "9.04" beats "10.00" here too, and as its
  // directory holds no program the result is 2; the 10.00 that would work is not tried.
  const Engine GS = Engine::Ghostscript;
  // As with the older names, a program on PATH gives the bare name, one in the Windows directory
  // is refused, and the open command is read for its quoted path.
  const Engine IV = Engine::IrfanView;
  const std::string none = "<d>\\none";
  const std::string windows = "<d>\\windows";
  // clang-format off
  runLocationCases({
      // ImageMagick 7: BinPath in either view, and magick.exe.
      {"BinPath recorded only in the 32-bit view", IM, {inView(binPath("<d>\\im"), k32)},
       {"im\\convert.exe"}, none, windows, 0, "<d>\\im\\convert.exe"},
      {"magick.exe along the search path", IM, {}, {"bin\\magick.exe"}, "<d>\\bin", windows, 0,
       "magick.exe"},
      {"magick.exe in the Windows directory is refused", IM, {}, {"windows\\magick.exe"},
       windows, windows, 1, ""},
      {"magick.exe in BinPath of the 64-bit view", IM,
       {inView(binPath("<d>\\ImageMagick-7.1.1-Q16-HDRI"), k64)},
       {"ImageMagick-7.1.1-Q16-HDRI\\magick.exe"}, none, windows, 0,
       "<d>\\ImageMagick-7.1.1-Q16-HDRI\\magick.exe"},
      {"convert.exe anywhere comes before magick.exe", IM,
       {inView(binPath("<d>\\im"), k32)}, {"im\\convert.exe", "bin\\magick.exe"},
       "<d>\\bin", windows, 0, "<d>\\im\\convert.exe"},
      {"-iconvert= names the only program looked for", IM, {inView(binPath("<d>\\im"), k64)},
       {"im\\magick.exe", "bin\\magick.exe"}, "<d>\\bin", windows, 2, "",
       "convert.exe"},
      // 64-bit Ghostscript: gswin64c.exe, and the records of both views.
      {"gswin64c.exe along the search path", GS, {}, {"bin\\gswin64c.exe"}, "<d>\\bin", windows,
       0, "gswin64c.exe"},
      {"gswin64c.exe in the Windows directory is refused", GS, {}, {"windows\\gswin64c.exe"},
       windows, windows, 1, ""},
      {"recorded only in the 32-bit view", GS,
       {inView(gsRecord(kGpl, "9.56.1", "GS_DLL", "<d>\\gs32\\gsdll32.dll"), k32)},
       {"gs32\\gswin32c.exe"}, none, windows, 0, "<d>\\gs32\\gswin32c.exe"},
      {"gswin64c.exe beside the library of the 64-bit view", GS,
       {inView(gsRecord(kGpl, "10.05.1", "GS_DLL", "<d>\\gs\\gs10.05.1\\bin\\gsdll64.dll"), k64)},
       {"gs\\gs10.05.1\\bin\\gswin64c.exe"}, none, windows, 0,
       "<d>\\gs\\gs10.05.1\\bin\\gswin64c.exe"},
      {"the greatest version across both views", GS,
       {inView(gsRecord(kGpl, "9.27", "GS_DLL", "<d>\\gs927\\gsdll64.dll"), k64),
        inView(gsRecord(kGpl, "9.56", "GS_DLL", "<d>\\gs956\\gsdll32.dll"), k32)},
       {"gs927\\", "gs956\\gswin64c.exe"}, none, windows, 0, "<d>\\gs956\\gswin64c.exe"},
      {"... by byte order, and only the greatest is tried", GS,
       {inView(gsRecord(kGpl, "9.04", "GS_DLL", "<d>\\gs904\\gsdll32.dll"), k32),
        inView(gsRecord(kGpl, "10.00", "GS_DLL", "<d>\\gs1000\\gsdll64.dll"), k64)},
       {"gs904\\", "gs1000\\gswin64c.exe"}, none, windows, 2, ""},
      {"AFPL in one view over GPL in the other", GS,
       {inView(gsRecord(kAfpl, "8.00", "GS_DLL", "<d>\\afpl\\gsdll32.dll"), k32),
        inView(gsRecord(kGpl, "9.00", "GS_DLL", "<d>\\gpl\\gsdll64.dll"), k64)},
       {"afpl\\gswin32c.exe", "gpl\\gswin64c.exe"}, none, windows, 0,
       "<d>\\afpl\\gswin32c.exe"},
      // 64-bit IrfanView.
      {"i_view64.exe along the search path", IV, {}, {"bin\\i_view64.exe"}, "<d>\\bin", windows,
       0, "i_view64.exe"},
      {"i_view64.exe in the Windows directory is refused", IV, {}, {"windows\\i_view64.exe"},
       windows, windows, 1, ""},
      {"an open command naming i_view64.exe", IV,
       {openCommand("\"<d>\\IrfanView\\i_view64.exe\" \"%1\"")}, {"IrfanView\\i_view64.exe"},
       none, windows, 0, "<d>\\IrfanView\\i_view64.exe"},
  });
  // clang-format on
}

TEST(RegistryLocation, A64BitGhostscriptRecordedInTheOtherViewConvertsWithItsDevices) {
  OwnedKeys owned(locationKeys());
  if (!owned.preexisting().empty()) GTEST_SKIP() << owned.preexisting() << " exists already";
  Sandbox sandbox;
  // Only the other view records it, in a directory with a blank; its
  // listing lacks epswrite.
  const std::string installed = sandbox.work() + "\\gs\\gs 10.05\\bin";
  makeDirectories(installed);
  ASSERT_TRUE(::CopyFileA(fakeConverterPath().c_str(), (installed + "\\gswin64c.exe").c_str(),
                          FALSE));
  // Only the path of the library is recorded and no such file is made: the path serves to find the
  // directory of the program.
  setText(HKLM, std::string(kGpl) + "\\10.05", "GS_DLL", installed + "\\gsdll64.dll", k32);
  // Sets the devices that the fake converter lists. epswrite is not among them, so the conversion
  // to EPS is expected to use eps2write.
  sandbox.setEnv("FAKECONV_DEVICES", "eps2write pdfwrite ps2write");
  writeFile(sandbox.at("a.pdf"), "%PDF-1.4\n/Type /Pages /Count 1\n");

  RunResult result = sandbox.run({"a.pdf", "b.eps"});
  const std::string program = installed + "\\gswin64c.exe";
  // Only the conversion is announced in the output; the call that asks for the devices leaves no
  // line there.
  EXPECT_EQ(result.output, ">>>\"\"" + program +
                               "\" -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=eps2write "
                               "\"-sOutputFile=b.eps\" \"a.pdf\"\"...\n"
                               "<<<a.pdf => b.eps has been finished.\n");
  std::vector<FakeCall> calls = sandbox.calls();
  // Two calls: first "-h" for the list of devices, then the conversion that depends on it.
  ASSERT_EQ(calls.size(), 2u) << result.output;
  EXPECT_EQ(calls[0].program, "gswin64c");
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"-h"});
  EXPECT_TRUE(pathExists(sandbox.at("b.eps")));
}

#endif  // _WIN32
