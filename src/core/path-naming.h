// SPDX-License-Identifier: Apache-2.0
// Cutting file specifications into directory text, base name and type,
// and creating output directories. A directory text is empty (the current
// directory) or ends with one of kDirSeparators (on Windows a typed "/"
// stays as typed), and is glued directly in front of a file name.
#ifndef BROVANTA_CORE_PATH_NAMING_H_
#define BROVANTA_CORE_PATH_NAMING_H_

#include <string>

class OrderedOutput;

// Splits spec at its last separator (any of kDirSeparators, as the host's
// listing takes them) into *directory (up to and including
// the separator, or empty) and a name part, and the name part at its last
// "." into *baseName and an extension. *directory and *baseName are always
// written; *type takes the extension only when it is empty on entry.
void splitFileSpec(const std::string& spec, std::string* directory, std::string* baseName,
                   std::string* type);

// Directory texts compare without case where the host ignores case in
// names (Windows) and exactly elsewhere.
bool sameDirectoryText(const std::string& a, const std::string& b);

// The file name up to its last ".", or the whole name when it has none.
std::string stripExtension(const std::string& fileName);

// The form in which this host compares names: folded to lower case where
// names ignore case (Windows), as they stand elsewhere.
std::string nameKey(const std::string& name);
// True when nameKey(name) is name itself, learnt without a copy.
bool isNameKey(const std::string& name);

// Whether output directories are made, or only looked at as -n does:
// what a run would print about them is printed, and nothing is made.
enum class DirectoryMaking { Make, Preview };

// Creates one output directory level; nothing for an empty path. A
// failure is reported on output, without a new line, and the caller goes
// on. Returns false when the directory could not be made (with Preview:
// when its parent does not exist, the failure a preview can foresee).
bool makeOutputDirectory(OrderedOutput& output, const std::string& path,
                         DirectoryMaking making = DirectoryMaking::Make);

// True when the directory path exists, or would be made as one level: its
// parent exists. Prints nothing.
bool outputDirectoryCanBeMade(const std::string& path);

// Creates path and every missing level between root and it, root itself
// excluded: path is root followed by one or more levels, each ending with
// kDirSeparator. Stops at the first level that cannot be made, reported as
// makeOutputDirectory reports it, and returns false. Nothing is done when
// path does not lie below root.
bool makeOutputLevels(OrderedOutput& output, const std::string& root, const std::string& path,
                      DirectoryMaking making = DirectoryMaking::Make);

#endif  // BROVANTA_CORE_PATH_NAMING_H_
