// SPDX-License-Identifier: Apache-2.0
#include "engines/engine-location.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/ascii-case.h"
#include "core/existing-file.h"
#include "host/environment.h"
#include "host/platform.h"
#include "host/processes.h"

namespace {

// The file name of ImageMagick's converter: the one -iconvert= gave, or
// the platform's.
std::string imageMagickFileName(const ConversionSettings& settings) {
  return settings.converterFileName.empty() ? std::string(kImageMagickFileName)
                                            : settings.converterFileName;
}

constexpr const char* kWindowsDirVariable = "windir";

constexpr const char* kImageMagickKey = "SOFTWARE\\ImageMagick\\Current";
constexpr const char* kImageMagickValue = "BinPath";
// Read in this order into one buffer: the last that yields a library path
// wins, so AFPL beats GPL beats GNU.
constexpr const char* kGhostscriptKeys[] = {
    "SOFTWARE\\GNU Ghostscript",
    "SOFTWARE\\GPL Ghostscript",
    "SOFTWARE\\AFPL Ghostscript",
};
constexpr const char* kGhostscriptValue = "GS_DLL";
constexpr const char* kIrfanViewKey = "IrfanView\\shell\\open\\command";

// The enumeration of version subkeys must end even when the host keeps
// failing (a key deleted meanwhile fails at every index): an index that
// fails twice is skipped, and this many skipped indices in a row end it.
constexpr int kMaxSkippedInARow = 2;
// No installation records anywhere near this many versions.
constexpr std::uint32_t kMaxSubkeyIndex = 65536;

// Reads one value with the fixed capacity. False, leaving *value
// unchanged, when it cannot be read or holds more than the capacity allows.
bool queryValue(RegistryKey* key, const char* valueName, std::string* value) {
  std::string text;
  if (!hostRegistryQueryText(key, valueName, kRegistryValueCapacity, &text)) return false;
  if (text.size() >= kRegistryValueCapacity) return false;
  *value = text;
  return true;
}

// Reads the subkey name at index, asking a second time when the host fails
// for a reason other than the end of the list. Returns the host's result.
long readSubkeyName(RegistryKey* key, std::uint32_t index, std::string* name) {
  long result = kRegistryNoMoreItems;
  for (int attempt = 0; attempt < 2; ++attempt) {
    result = hostRegistryEnumSubkey(key, index, name);
    if (result == 0 && name->size() >= kSubkeyNameCapacity) result = -1;
    if (result == 0 || result == kRegistryNoMoreItems) break;
  }
  return result;
}

// What ends the program's name in a command, or acts on its own, where it
// stands unquoted: blanks and tabs split it, cmd.exe acts on & | < > ^ ( )
// and takes , ; = for blanks there.
constexpr const char* kCharactersNeedingQuotes = " \t&|<>^(),;=";

// The text that starts a program in a command: its name or path as it is,
// or in double quotes when it holds one of kCharactersNeedingQuotes. False
// when it cannot be quoted, or the text would not fit in a command field.
bool commandTextFor(const std::string& path, std::string* command) {
  std::string text = path;
  if (path.find_first_of(kCharactersNeedingQuotes) != std::string::npos) {
    if (!hostCanBeQuoted(path)) return false;
    text = "\"" + path + "\"";
  }
  if (text.size() > kFieldCapacity) return false;
  *command = text;
  return true;
}

// Stores the command text of a program path found through the registry.
// NotWhereRecorded when it is too long or the path is not an existing file.
Location storeRegistryFind(const std::string& path, std::string* commandField) {
  std::string command;
  if (!commandTextFor(path, &command) || !isExistingFile(path)) return Location::NotWhereRecorded;
  *commandField = command;
  return Location::Found;
}

// The name of key's subkey that is greatest in byte order, or empty when
// it has no readable subkey.
std::string greatestSubkeyName(RegistryKey* key) {
  // Byte order, not numeric order: "9.04" wins over "10.00", as installers
  // have always been chosen. std::string compares as unsigned bytes.
  std::string greatest;
  int skippedInARow = 0;
  for (std::uint32_t index = 0; index < kMaxSubkeyIndex; ++index) {
    std::string name;
    long result = readSubkeyName(key, index, &name);
    if (result == kRegistryNoMoreItems) break;
    if (result != 0) {
      if (++skippedInARow >= kMaxSkippedInARow) break;
      continue;
    }
    skippedInARow = 0;
    if (name > greatest) greatest = name;
  }
  return greatest;
}

// The two views that 64-bit Windows keeps apart, read after the program's
// own view has yielded nothing.
constexpr RegistryView kBothViews[] = {RegistryView::Only32Bit, RegistryView::Only64Bit};

// Like readGreatestSubkeyValue under HKEY_LOCAL_MACHINE, with the greatest
// version subkey taken across both views (the 32-bit view's on equal
// names). True with *value replaced; *value is untouched otherwise.
bool readGreatestSubkeyValueOfBothViews(std::string* value, const std::string& keyPath,
                                        const char* valueName) {
  std::string greatest;
  RegistryView chosenView = RegistryView::Default;
  for (RegistryView view : kBothViews) {
    RegistryKeyHolder key(hostRegistryOpen(RegistryHive::LocalMachine, keyPath, view));
    if (!key) continue;
    std::string name = greatestSubkeyName(key.get());
    if (name > greatest) {
      greatest = name;
      chosenView = view;
    }
  }
  if (greatest.empty()) return false;
  return readGreatestSubkeyValue(value, RegistryHive::LocalMachine, keyPath, valueName,
                                 chosenView) == RegistryRead::Read;
}

// The search-path step for the names that today's installations use: a
// hit inside the directory named by "windir" is refused, as a converter
// is never part of Windows; an unset or empty "windir" refuses nothing.
bool foundOutsideWindowsDir(const std::string& fileName) {
  std::string windowsDir;
  hostGetEnv(kWindowsDirVariable, &windowsDir);
  std::string hit = hostSearchPath(fileName);
  return !hit.empty() && (windowsDir.empty() || !startsWithIgnoringCase(hit, windowsDir));
}

// The directory of each BinPath that names one, in the program's own view
// and then in both views, each ending with a separator; the same
// directory is listed once.
std::vector<std::string> imageMagickDirectories() {
  std::vector<std::string> directories;
  const RegistryView views[] = {RegistryView::Default, RegistryView::Only32Bit,
                                RegistryView::Only64Bit};
  for (RegistryView view : views) {
    std::string binPath;
    readRegistryText(&binPath, RegistryHive::LocalMachine, kImageMagickKey, kImageMagickValue,
                     view);
    if (binPath.empty()) continue;
    if (binPath.back() != kDirSeparator) binPath += kDirSeparator;
    if (std::find(directories.begin(), directories.end(), binPath) == directories.end()) {
      directories.push_back(binPath);
    }
  }
  return directories;
}

}  // namespace

RegistryRead readRegistryText(std::string* buffer, RegistryHive hive, const std::string& keyPath,
                              const char* valueName, RegistryView view) {
  buffer->clear();
  RegistryKeyHolder key(hostRegistryOpen(hive, keyPath, view));
  if (!key) return RegistryRead::NoKey;
  return queryValue(key.get(), valueName, buffer) ? RegistryRead::Read : RegistryRead::NoValue;
}

RegistryRead readGreatestSubkeyValue(std::string* value, RegistryHive hive,
                                     const std::string& keyPath, const char* valueName,
                                     RegistryView view) {
  RegistryKeyHolder key(hostRegistryOpen(hive, keyPath, view));
  if (!key) return RegistryRead::NoKey;
  std::string greatest = greatestSubkeyName(key.get());
  if (greatest.empty()) return RegistryRead::NoSubkey;

  RegistryKeyHolder subkey(hostRegistryOpenSubkey(key.get(), greatest));
  if (!subkey) return RegistryRead::NoValue;
  return queryValue(subkey.get(), valueName, value) ? RegistryRead::Read : RegistryRead::NoValue;
}

namespace {

// The routes each converter's installation was found by for years: its
// classic name along the search path, then its registry record in the
// program's own view. Same results as the locate operations.

Location locateImageMagickAsRecorded(const ConversionSettings& settings,
                                     ConverterCommands* commands) {
  if (foundOutsideWindowsDir(imageMagickFileName(settings))) {
    return commandTextFor(imageMagickFileName(settings), &commands->imageMagickCommand)
               ? Location::Found
               : Location::NotWhereRecorded;
  }

  std::string binPath;
  readRegistryText(&binPath, RegistryHive::LocalMachine, kImageMagickKey, kImageMagickValue);
  if (binPath.empty()) return Location::NoRecord;
  if (binPath.back() != kDirSeparator) binPath += kDirSeparator;
  return storeRegistryFind(binPath + imageMagickFileName(settings), &commands->imageMagickCommand);
}

Location locateGhostscriptAsRecorded(ConverterCommands* commands) {
  if (!hostSearchPath(kGhostscriptFileName).empty()) {
    commands->ghostscriptCommand = kGhostscriptFileName;
    return Location::Found;
  }

  // A failed read leaves what an earlier key gave.
  std::string libraryPath;
  for (const char* keyPath : kGhostscriptKeys) {
    readGreatestSubkeyValue(&libraryPath, RegistryHive::LocalMachine, keyPath, kGhostscriptValue);
  }
  std::string::size_type separator = libraryPath.rfind(kDirSeparator);
  if (separator == std::string::npos) return Location::NoRecord;
  return storeRegistryFind(libraryPath.substr(0, separator + 1) + kGhostscriptFileName,
                           &commands->ghostscriptCommand);
}

Location locateIrfanViewAsRecorded(ConverterCommands* commands) {
  if (!hostSearchPath(kIrfanViewFileName).empty()) {
    commands->irfanViewCommand = kIrfanViewFileName;
    return Location::Found;
  }

  std::string openCommand;
  readRegistryText(&openCommand, RegistryHive::ClassesRoot, kIrfanViewKey, nullptr);
  if (openCommand.empty()) return Location::NoRecord;
  // The program path is the first double-quoted part; an unquoted path
  // followed by a quoted argument yields the argument, which then fails
  // the file test.
  std::string::size_type open = openCommand.find('"');
  if (open == std::string::npos) return Location::NotWhereRecorded;
  std::string::size_type close = openCommand.find('"', open + 1);
  std::string path = openCommand.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                             : close - open - 1);
  return storeRegistryFind(path, &commands->irfanViewCommand);
}

}  // namespace

// Each operation first takes the route above; only when that finds
// nothing does it look where today's installations go, so a machine served
// by the old route keeps its result and command text. A failure reports
// the old route's code.

Location locateImageMagick(const ConversionSettings& settings, ConverterCommands* commands) {
  const Location code = locateImageMagickAsRecorded(settings, commands);
  if (code == Location::Found) return Location::Found;

  const std::vector<std::string> directories = imageMagickDirectories();
  for (const std::string& directory : directories) {
    if (storeRegistryFind(directory + imageMagickFileName(settings),
                          &commands->imageMagickCommand) == Location::Found) {
      return Location::Found;
    }
  }
  // ImageMagick 7 may install magick alone; it takes convert's arguments.
  if (settings.converterFileNameGiven) return code;
  if (foundOutsideWindowsDir(kImageMagick7FileName)) {
    commands->imageMagickCommand = kImageMagick7FileName;
    return Location::Found;
  }
  for (const std::string& directory : directories) {
    if (storeRegistryFind(directory + kImageMagick7FileName, &commands->imageMagickCommand) ==
        Location::Found) {
      return Location::Found;
    }
  }
  return code;
}

Location locateGhostscript(const ConversionSettings& /*settings*/, ConverterCommands* commands) {
  const Location code = locateGhostscriptAsRecorded(commands);
  if (code == Location::Found) return Location::Found;

  if (kGhostscript64FileName != nullptr && foundOutsideWindowsDir(kGhostscript64FileName)) {
    commands->ghostscriptCommand = kGhostscript64FileName;
    return Location::Found;
  }
  std::string libraryPath;
  for (const char* keyPath : kGhostscriptKeys) {
    readGreatestSubkeyValueOfBothViews(&libraryPath, keyPath, kGhostscriptValue);
  }
  std::string::size_type separator = libraryPath.rfind(kDirSeparator);
  if (separator == std::string::npos) return code;
  for (const char* name : {kGhostscriptFileName, kGhostscript64FileName}) {
    if (name != nullptr && storeRegistryFind(libraryPath.substr(0, separator + 1) + name,
                                             &commands->ghostscriptCommand) == Location::Found) {
      return Location::Found;
    }
  }
  return code;
}

Location locateIrfanView(const ConversionSettings& /*settings*/, ConverterCommands* commands) {
  const Location code = locateIrfanViewAsRecorded(commands);
  if (code == Location::Found) return Location::Found;
  if (kIrfanView64FileName != nullptr && foundOutsideWindowsDir(kIrfanView64FileName)) {
    commands->irfanViewCommand = kIrfanView64FileName;
    return Location::Found;
  }
  return code;
}

namespace {

// Windows names files without regard to case.
bool sameFileName(const std::string& a, const std::string& b) {
  return kWindowsHost ? equalsIgnoringCase(a, b) : a == b;
}

}  // namespace

std::string locateMogrify(const ConversionSettings& settings,
                          const std::string& imageMagickCommand) {
  if (settings.converterFileNameGiven) return std::string();
  std::string path = imageMagickCommand;
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  const std::string::size_type separator = path.rfind(kDirSeparator);
  const std::string directory =
      separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
  const std::string name = path.substr(directory.size());
  if (sameFileName(name, kImageMagick7FileName)) {
    return imageMagickCommand + " " + kImageMagick7MogrifyWord;
  }
  if (!sameFileName(name, kImageMagickFileName)) return std::string();
  std::string command;
  if (directory.empty()) {
    if (foundOutsideWindowsDir(kMogrifyFileName)) command = kMogrifyFileName;
    return command;
  }
  if (storeRegistryFind(directory + kMogrifyFileName, &command) != Location::Found) {
    return std::string();
  }
  return command;
}
