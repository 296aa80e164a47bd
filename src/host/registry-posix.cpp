// SPDX-License-Identifier: Apache-2.0
// POSIX has no registry: every key is absent.
#include "host/registry.h"

#include <cstdint>
#include <string>

// Fails each open, enumeration and query at once, leaving output strings untouched, so callers
// take their path for a missing key; closing has nothing to free.
RegistryKey* hostRegistryOpen(RegistryHive, const std::string&, RegistryView) { return nullptr; }
RegistryKey* hostRegistryOpenSubkey(RegistryKey*, const std::string&) { return nullptr; }
long hostRegistryEnumSubkey(RegistryKey*, std::uint32_t, std::string*) {
  return kRegistryNoMoreItems;
}
bool hostRegistryQueryText(RegistryKey*, const char*, std::size_t, std::string*) { return false; }
void hostRegistryClose(RegistryKey*) {}
