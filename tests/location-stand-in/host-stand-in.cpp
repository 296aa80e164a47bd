// SPDX-License-Identifier: Apache-2.0
#include "location-stand-in/host-stand-in.h"

#include "core/run-to-end.h"

namespace {

// Answers the host calls for environment, search path, files, registry, program start and exit out
// of one shared state object, which tests fill and which logs what it was asked. Registry keys sit
// in a flat map under their full path, so opening a key is a look-up of the text built here:
// LocalMachine with "A\B" in the 64-bit view gives "64:HKLM\A\B". standInKey creates a key and
// lists it under its parent, and that list is what enumeration reads. A handle holds just a path,
// and opening and closing handles moves a counter that tests compare with zero.
std::string qualified(RegistryHive hive, const std::string& keyPath, RegistryView view) {
  return std::string(view == RegistryView::Only64Bit ? "64:" : "") +
         (hive == RegistryHive::LocalMachine ? "HKLM\\" : "HKCR\\") + keyPath;
}

}  // namespace

struct RegistryKey {
  std::string path;  // hive-qualified
};

HostStandIn& standIn() {
  static HostStandIn state;
  return state;
}

// Assigns in place, so references from standIn() stay valid, while a StandInKey reference taken
// earlier dangles: its map entry is gone.
void resetStandIn() { standIn() = HostStandIn(); }

StandInKey& standInKey(RegistryHive hive, const std::string& keyPath, RegistryView view) {
  std::map<std::string, StandInKey>& keys = standIn().keys;
  std::string path = qualified(hive, keyPath, view);
  std::string::size_type separator = path.find('\\');
  // For "HKLM\A\B" the first pass makes "HKLM\A" and lists "A" under "HKLM"; the second makes the
  // full path and lists "B" under "HKLM\A".
  while (true) {
    std::string::size_type next = path.find('\\', separator + 1);
    std::string child = path.substr(0, next);
    // A key that exists is not listed again, so subkeys stay free of duplicates and in order of
    // first creation.
    if (keys.find(child) == keys.end()) {
      keys[child];
      StandInKey& parent = keys[path.substr(0, separator)];
      parent.subkeys.push_back(child.substr(separator + 1));
    }
    if (next == std::string::npos) break;
    separator = next;
  }
  return keys[path];
}

void setRegistryValue(RegistryHive hive, const std::string& keyPath, const char* valueName,
                      const std::string& text, RegistryView view) {
  standInKey(hive, keyPath, view).values[valueName == nullptr ? "" : valueName] = text;
}

// ---- The host operations that engine location and selection use -------

bool hostGetEnv(const char* name, std::string* value) {
  auto found = standIn().environment.find(name);
  if (found == standIn().environment.end()) {
    value->clear();
    return false;
  }
  *value = found->second;
  return true;
}

std::string hostSearchPath(const std::string& fileName) {
  standIn().searchLookups.push_back(fileName);
  auto found = standIn().searchHits.find(fileName);
  return found == standIn().searchHits.end() ? std::string() : found->second;
}

bool hostFindExact(const std::string& path, FileEntry* entry) {
  auto found = standIn().entries.find(path);
  if (found == standIn().entries.end()) return false;
  *entry = FileEntry();
  entry->kind = found->second ? EntryKind::Directory : EntryKind::File;
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0: the whole path is the
  // name.
  entry->name = path.substr(path.find_last_of(kDirSeparator) + 1);
  return true;
}

RegistryKey* hostRegistryOpen(RegistryHive hive, const std::string& keyPath, RegistryView view) {
  std::string path = qualified(hive, keyPath, view);
  if (standIn().keys.find(path) == standIn().keys.end()) return nullptr;
  ++standIn().openKeys;
  return new RegistryKey{path};
}

RegistryKey* hostRegistryOpenSubkey(RegistryKey* key, const std::string& name) {
  std::string path = key->path + "\\" + name;
  // Logged before the check, so a failed open is recorded too.
  standIn().subkeyOpens.push_back(name);
  if (standIn().keys.find(path) == standIn().keys.end()) return nullptr;
  ++standIn().openKeys;
  return new RegistryKey{path};
}

long hostRegistryEnumSubkey(RegistryKey* key, std::uint32_t index, std::string* name) {
  StandInKey& opened = standIn().keys[key->path];
  ++opened.enumCalls;
  // Comes before the end-of-list check: past failingFrom a caller never sees kRegistryNoMoreItems
  // and has to stop by itself.
  if (index >= opened.failingFrom) return kStandInEnumFailure;
  auto failure = opened.enumFailures.find(index);
  if (failure != opened.enumFailures.end() && failure->second > 0) {
    // Uses up one failure, so an index entered with 1 fails once and is delivered on the next
    // read.
    --failure->second;
    return kStandInEnumFailure;
  }
  if (index >= opened.subkeys.size()) return kRegistryNoMoreItems;
  *name = opened.subkeys[index];
  return 0;
}

bool hostRegistryQueryText(RegistryKey* key, const char* valueName, std::size_t capacity,
                           std::string* value) {
  standIn().queryCapacities.push_back(capacity);
  const StandInKey& opened = standIn().keys[key->path];
  auto found = opened.values.find(valueName == nullptr ? "" : valueName);
  // Like the host, a text that does not fit with its terminator is refused.
  if (found == opened.values.end() || found->second.size() + 1 > capacity) return false;
  *value = found->second;
  return true;
}

void hostRegistryClose(RegistryKey* key) {
  if (key == nullptr) return;
  --standIn().openKeys;
  delete key;
}

bool captureProgramOutput(const std::string& program, const std::vector<std::string>& arguments,
                          std::string* output, std::string* error) {
  std::string call = program;
  for (const std::string& argument : arguments) call += " " + argument;
  standIn().captures.push_back(call);
  auto found = standIn().programOutputs.find(program);
  if (found == standIn().programOutputs.end()) {
    output->clear();
    *error = "cannot be started: No such file or directory";
    return false;
  }
  *output = found->second;
  return true;
}

void hostExit(int status) { throw ExitCalled{status}; }

// As the built-in interpreter reads a quoted text.
bool hostCanBeQuoted(const std::string& text) {
  // Refuses a"b and a text ending in a backslash. The empty text is tested first because back() on
  // it is undefined.
  return text.find('"') == std::string::npos && (text.empty() || text.back() != '\\');
}
