// SPDX-License-Identifier: Apache-2.0
// The directory a conversion that replaces outputs lets its converter
// write in (OutputSet::temporaryDirectoryName): making it, what it holds,
// and its removal, for a failed conversion and for what a killed run left;
// the directory for temporary files that holds a link to it.
//
// A name alone proves nothing: a user may own a directory of that name, or
// put a link there to a directory elsewhere. So each one the program makes
// holds a marker file of its own, and a directory is emptied and removed
// only when it is a directory itself (never through a link) and holds that
// marker with the program's words for that directory. The one a
// conversion makes is held open from its making: its pages are looked at,
// moved and removed only through that hold, never through its path.
#ifndef BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_
#define BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_

#include <memory>
#include <string>
#include <vector>

#include "core/ordered-output.h"
#include "host/files.h"

// The marker's file name. It holds no ".", so it is never the name of an
// output, which always ends in "." and its type.
constexpr const char* kTemporaryMarkerName = "brovanta-partial-marker";

// What the marker of the temporary directory named name (without
// directory) holds.
std::string temporaryMarkerText(const std::string& name);

// A temporary directory held open from its making to its removal: what
// is done in it by name lands in the directory made, whatever is put at
// its path meanwhile (a link to a directory elsewhere included). Shared
// by the copies of a prepared conversion, closed with the last.
using HeldDirectory = std::shared_ptr<OpenDirectory>;

// Makes directory (a directory text ending with kDirSeparator), holds it
// and writes its marker through the hold. Empty when it cannot be made,
// existed already, or what is at its path once made is not the directory
// made; nothing that was there is touched then.
HeldDirectory makeTemporaryDirectory(const std::string& directory);

// Holds directory when it is one that this program made: a directory
// itself, not a link, holding the marker with its words. Empty otherwise.
HeldDirectory holdOwnTemporaryDirectory(const std::string& directory);

// The names of the entries of the held directory, the marker left out;
// empty when it cannot be listed.
std::vector<std::string> temporaryDirectoryEntries(OpenDirectory* held);

// The name under which publishing puts an output that existed aside in
// the temporary directory until the new set is in place: never the name
// of an output the converter writes there, and it gives back the old
// name (keptAsideOriginal: empty for any other name).
std::string keptAsideName(const std::string& name);
std::string keptAsideOriginal(const std::string& name);

// Removes the held temporary directory at directory with everything in it
// but subdirectories, the marker last. An old output put aside in it goes
// back to its name where that is free; where its name holds a file again
// (the new one, which replaced it whole) it goes. The directory itself is
// removed only while it is still at its path; anything else there is
// left, with a line. What cannot be removed is reported on a line of
// output each, into block (nullptr: the running text); with output
// nullptr, quietly. Nothing, for an empty held.
void removeTemporaryDirectory(OpenDirectory* held, const std::string& directory,
                              OrderedOutput* output, OutputBlock* block);
// The same for a directory of that path that is the program's own
// (holdOwnTemporaryDirectory): what a run stopped hard left. Anything else
// of that name is left.
void removeTemporaryDirectory(const std::string& directory, OrderedOutput* output,
                              OutputBlock* block);

// Removes every file in the held directory but its marker and keeps the
// directory: what a group wrote for a file that then runs alone.
void emptyTemporaryDirectory(OpenDirectory* held);

// The directory for temporary files that holds the link to a conversion's
// temporary directory whose own path Ghostscript would mangle: the first
// of hostTemporaryDirectories() whose path it reads as it is and that can
// hold the link; when none can, the first, where making the link fails
// and says so.
std::string linkDirectory();

// Removes from each directory for temporary files the links to temporary
// directories that runs no longer running left there: links named like a
// temporary directory, owned by this user, that lead to a temporary
// directory of that name. Nothing else is touched, and no link is
// followed.
void removeLeftoverLinks();

#endif  // BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_
