// SPDX-License-Identifier: Apache-2.0
// Reading the Windows registry. POSIX has none: every key is absent.
#ifndef BROVANTA_HOST_REGISTRY_H_
#define BROVANTA_HOST_REGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/scoped-handle.h"

enum class RegistryHive { LocalMachine, ClassesRoot };
// Which view of the registry a key is opened in on 64-bit Windows:
// the program's own (Default), or explicitly the 32-bit or the 64-bit one
// (KEY_WOW64_32KEY, KEY_WOW64_64KEY), where installers of the other width
// record themselves.
enum class RegistryView { Default, Only32Bit, Only64Bit };
struct RegistryKey;  // an open key; owned by the caller until closed

constexpr long kRegistryNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS

// Opens hive\keyPath for reading in the given view. Returns nullptr when
// it cannot be opened (always on POSIX, which has no registry).
RegistryKey* hostRegistryOpen(RegistryHive hive, const std::string& keyPath,
                              RegistryView view = RegistryView::Default);
// Opens a subkey of an open key for reading, in the key's view; nullptr
// when it cannot.
RegistryKey* hostRegistryOpenSubkey(RegistryKey* key, const std::string& name);
// Reads the name of the subkey at index (names of up to 512 characters).
// Returns 0 and fills *name, kRegistryNoMoreItems past the last subkey, or
// another non-zero host error for an index that cannot be read.
long hostRegistryEnumSubkey(RegistryKey* key, std::uint32_t index, std::string* name);
// Reads the value called valueName (nullptr: the key's default value) as
// text into *value, with room for capacity bytes including the terminator.
// Returns false, leaving *value unchanged, when it cannot be read or does
// not fit.
bool hostRegistryQueryText(RegistryKey* key, const char* valueName, std::size_t capacity,
                           std::string* value);
// Closes a key. Accepts nullptr.
void hostRegistryClose(RegistryKey* key);

using RegistryKeyHolder = ScopedHandle<RegistryKey, hostRegistryClose>;

#endif  // BROVANTA_HOST_REGISTRY_H_
