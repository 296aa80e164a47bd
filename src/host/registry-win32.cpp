// SPDX-License-Identifier: Apache-2.0
// The registry, read only, through the ANSI (...A) calls.
#include "host/registry.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Wraps each opened HKEY in a heap object together with its view flag, so that subkeys are opened
// in the same view as their parent. A caller opens a key, enumerates or queries it, then closes it
// once, which frees both the handle and the object. The functions that take a key accept nullptr,
// so a failed open can be passed on unchecked.
struct RegistryKey {
  HKEY handle;
  REGSAM viewFlag;  // 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY; kept for subkeys
};

namespace {

RegistryKey* openKey(HKEY parent, const std::string& path, REGSAM viewFlag) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ | viewFlag, &handle) != ERROR_SUCCESS) {
    return nullptr;
  }
  return new RegistryKey{handle, viewFlag};
}

REGSAM viewFlagOf(RegistryView view) {
  switch (view) {
    case RegistryView::Only32Bit:
      return KEY_WOW64_32KEY;
    case RegistryView::Only64Bit:
      return KEY_WOW64_64KEY;
    case RegistryView::Default:
      break;
  }
  return 0;
}

}  // namespace

RegistryKey* hostRegistryOpen(RegistryHive hive, const std::string& keyPath, RegistryView view) {
  return openKey(hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT,
                 keyPath, viewFlagOf(view));
}

RegistryKey* hostRegistryOpenSubkey(RegistryKey* key, const std::string& name) {
  if (key == nullptr) return nullptr;
  return openKey(key->handle, name, key->viewFlag);
}

long hostRegistryEnumSubkey(RegistryKey* key, std::uint32_t index, std::string* name) {
  if (key == nullptr) return kRegistryNoMoreItems;
  // Room for 512 characters and a terminator: length goes in as the whole size and comes back
  // without the terminator.
  char buffer[513];
  DWORD length = sizeof buffer;
  LONG result =
      ::RegEnumKeyExA(key->handle, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
  // Past the last subkey this is ERROR_NO_MORE_ITEMS, the same 259 as kRegistryNoMoreItems.
  if (result != ERROR_SUCCESS) return result;
  if (length >= sizeof buffer) return ERROR_MORE_DATA;
  name->assign(buffer, length);
  return 0;
}

bool hostRegistryQueryText(RegistryKey* key, const char* valueName, std::size_t capacity,
                           std::string* value) {
  // The upper bound keeps the cast to DWORD below from cutting a large capacity short.
  if (key == nullptr || capacity == 0 || capacity > MAXDWORD) return false;
  std::vector<char> buffer(capacity);
  DWORD size = static_cast<DWORD>(capacity);
  if (::RegQueryValueExA(key->handle, valueName, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
    return false;
  }
  // The stored bytes need not end with a terminator: the text ends at the
  // first one, and must leave room for it.
  std::size_t stored = size < capacity ? size : capacity;
  std::size_t length = 0;
  while (length < stored && buffer[length] != '\0') ++length;
  // With capacity 4, "abc" and its terminator give length 3 and fit; four bytes without a
  // terminator give length 4 and are refused.
  if (length >= capacity) return false;
  value->assign(buffer.data(), length);
  return true;
}

void hostRegistryClose(RegistryKey* key) {
  if (key == nullptr) return;
  ::RegCloseKey(key->handle);
  delete key;
}
