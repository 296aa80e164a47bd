// SPDX-License-Identifier: Apache-2.0
// Finding ImageMagick's converter, Ghostscript and IrfanView on the
// machine: first along the search path, then through the record each
// installation leaves in the registry. A converter that is found gets the
// command text that starts it stored in its field of ConverterCommands.
// None of these operations prints anything or ends the process.
#ifndef BROVANTA_ENGINES_ENGINE_LOCATION_H_
#define BROVANTA_ENGINES_ENGINE_LOCATION_H_

#include <cstddef>
#include <string>

#include "core/conversion-settings.h"
#include "engines/converter-names.h"
#include "host/registry.h"

// A registry value is read with room for 263 characters and the
// terminator; a longer value counts as unreadable.
constexpr std::size_t kRegistryValueCapacity = 264;
// Subkey names are read with room for 512 characters and the terminator.
constexpr std::size_t kSubkeyNameCapacity = 513;

// The command texts that start each converter, as location found them.
struct ConverterCommands {
  std::string imageMagickCommand;
  std::string ghostscriptCommand;
  std::string irfanViewCommand;
};

// Where a locate operation ended.
enum class Location {
  Found = 0,  // the command text is stored in the converter's field of ConverterCommands
  // The registry records no place: no "BinPath" directory, no library
  // path holding a directory separator, no open command text.
  NoRecord = 1,
  // The converter is not a file where the record points, or its path does
  // not fit in a command field.
  NotWhereRecorded = 2,
};

// What a registry read gave.
enum class RegistryRead {
  Read = 0,
  NoKey = 1,     // the key cannot be opened
  NoSubkey = 2,  // the key has no readable subkey
  // The value (of the chosen subkey) cannot be read, is too long, or the
  // subkey cannot be opened.
  NoValue = 3,
};

// Each operation first takes the classic route: the converter's classic
// name along the search path, then its registry record in the program's
// own view. Only when that finds nothing does it look where today's
// installations go (below); a failure then still reports the classic
// route's code. A hit along the search path of a name added for today's
// installations is refused when it lies inside the directory named by
// "windir".

// Locates settings.converterFileName (the platform's name when empty).
// Found: command text stored in imageMagickCommand; NoRecord: the registry
// gives no "BinPath" directory; NotWhereRecorded: the converter is not a
// file in that directory or its path does not fit in a command field. A search-path hit inside the
// directory named by "windir" is refused in favour of the registry.
// Then: the converter in the "BinPath" directory of the 32-bit and the
// 64-bit view; unless -iconvert= gave the name, kImageMagick7FileName
// along the search path and in each "BinPath" directory.
Location locateImageMagick(const ConversionSettings& settings, ConverterCommands* commands);

// Locates kGhostscriptFileName. Found: ghostscriptCommand stored;
// NoRecord: no registry key yields a library path holding a directory
// separator; NotWhereRecorded: the interpreter is not a file beside that
// library or its path does not fit in a command field. Then:
// kGhostscript64FileName along the search path; the three keys read with
// the greatest version subkey taken across the 32-bit and 64-bit views,
// and kGhostscriptFileName or kGhostscript64FileName beside that library.
Location locateGhostscript(const ConversionSettings& settings, ConverterCommands* commands);

// Locates kIrfanViewFileName. Found: irfanViewCommand stored; NoRecord:
// the registry gives no open command text; NotWhereRecorded: that text
// holds no double-quoted program path, the path is not an existing file,
// or it does not fit in a command field. Then: kIrfanView64FileName along the
// search path.
Location locateIrfanView(const ConversionSettings& settings, ConverterCommands* commands);

// Reads the value valueName (nullptr: the key's default value) of
// hive\keyPath, opened in view, into *buffer, which is emptied first.
// Read; NoKey; NoValue when the value cannot be read or is longer than
// kRegistryValueCapacity - 1 characters (*buffer stays empty).
RegistryRead readRegistryText(std::string* buffer, RegistryHive hive, const std::string& keyPath,
                              const char* valueName, RegistryView view = RegistryView::Default);

// Reads valueName of the subkey of hive\keyPath whose name is greatest in
// byte order (unsigned bytes, case counts, a proper beginning is smaller:
// "8.54" over "8.15", "9.04" over "10.00"); only that subkey is tried.
// Read with *value replaced; NoKey; NoSubkey; NoValue when the chosen
// subkey cannot be opened or the value cannot be read (or is too long);
// *value is untouched unless Read. The key and its subkey are opened in
// view.
RegistryRead readGreatestSubkeyValue(std::string* value, RegistryHive hive,
                                     const std::string& keyPath, const char* valueName,
                                     RegistryView view = RegistryView::Default);

// The command text of the mogrify that goes with imageMagickCommand, as
// locateImageMagick stored it: the mogrify in the same directory, or
// along the search path when convert was found there; magick's own
// mogrify word for ImageMagick 7. Empty when there is none, or when
// -iconvert= named a converter of its own.
std::string locateMogrify(const ConversionSettings& settings,
                          const std::string& imageMagickCommand);

#endif  // BROVANTA_ENGINES_ENGINE_LOCATION_H_
