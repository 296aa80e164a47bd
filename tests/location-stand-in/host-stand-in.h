// SPDX-License-Identifier: Apache-2.0
// A host without a machine behind it, for engine location and selection:
// the search path, the environment, the files and the registry are what a
// test puts into it, and every look-up and registry handle is counted.
// Linked instead of the real host into its own test program only.
#ifndef BROVANTA_TESTS_LOCATION_STAND_IN_HOST_STAND_IN_H_
#define BROVANTA_TESTS_LOCATION_STAND_IN_HOST_STAND_IN_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/directories.h"
#include "host/environment.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/registry.h"

// Thrown by hostExit, so that a test can see the run end.
struct ExitCalled {
  int status;
};

// Host error for an index that cannot be read (ERROR_ACCESS_DENIED).
constexpr long kStandInEnumFailure = 5;

struct StandInKey {
  std::map<std::string, std::string> values;  // "" names the default value
  std::vector<std::string> subkeys;           // in enumeration order
  // Index -> how many more times reading it fails.
  std::map<std::uint32_t, int> enumFailures;
  // Every index from this one on fails for good, as when the key has been
  // deleted meanwhile; UINT32_MAX for never.
  std::uint32_t failingFrom = UINT32_MAX;
  int enumCalls = 0;
};

struct HostStandIn {
  std::map<std::string, std::string> environment;
  std::map<std::string, std::string> searchHits;  // file name -> reported path
  std::vector<std::string> searchLookups;         // file names asked for, in order
  std::map<std::string, bool> entries;            // path -> is a directory
  // Hive-qualified key path -> key; "64:" in front for the 64-bit view.
  // The stand-in is a 32-bit program: its own view is the 32-bit one.
  std::map<std::string, StandInKey> keys;
  int openKeys = 0;
  std::vector<std::string> subkeyOpens;  // names asked of hostRegistryOpenSubkey, in order
  std::vector<std::size_t> queryCapacities;
  // Program path -> what it writes to standard output; a program not
  // listed cannot be started.
  std::map<std::string, std::string> programOutputs;
  std::vector<std::string> captures;  // "program argument...", in order
};

// The stand-in's state; cleared by resetStandIn().
HostStandIn& standIn();
void resetStandIn();

// Creates hive\keyPath and every key above it, each listed as a subkey of
// its parent. Returns the key.
StandInKey& standInKey(RegistryHive hive, const std::string& keyPath,
                       RegistryView view = RegistryView::Default);
// Sets a value (valueName nullptr: the default value), creating the key.
void setRegistryValue(RegistryHive hive, const std::string& keyPath, const char* valueName,
                      const std::string& text, RegistryView view = RegistryView::Default);

#endif  // BROVANTA_TESTS_LOCATION_STAND_IN_HOST_STAND_IN_H_
