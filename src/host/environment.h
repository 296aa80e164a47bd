// SPDX-License-Identifier: Apache-2.0
// Environment variables and the search along PATH.
#ifndef BROVANTA_HOST_ENVIRONMENT_H_
#define BROVANTA_HOST_ENVIRONMENT_H_

#include <string>

// Looks up an environment variable (names without regard to case on
// Windows). Returns false, leaving *value empty, when it is not set.
bool hostGetEnv(const char* name, std::string* value);

// Looks for the program fileName in the current directory (on POSIX: only
// when the name holds a separator, and then nowhere else), then in each
// element of the list held by the environment variable PATH (split at
// kPathListSeparator, empty elements skipped, double quotes removed, a
// separator added unless the element ends in one, candidates longer than
// kMaxPathLength passed over). Returns the path of the first hit, or an
// empty text. On POSIX a hit is what can be started, the same search
// finding the program that a bare name starts: a regular file, links
// followed, that this program may execute. On Windows, as the system's
// own search path lookup, a directory counts as existing too.
std::string hostSearchPath(const std::string& fileName);

#endif  // BROVANTA_HOST_ENVIRONMENT_H_
