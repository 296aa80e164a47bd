// SPDX-License-Identifier: Apache-2.0
// One converter process for a group of prepared conversions (grouping.h),
// and the outputs each member keeps once it has ended (what the process
// prints, and what became of each member: group-output.h). Each member
// writes into its own temporary directory, as a conversion that replaces
// files does, so that what the process wrote for one file is never taken
// for another's.
#ifndef BROVANTA_JOBS_CONVERSION_GROUP_H_
#define BROVANTA_JOBS_CONVERSION_GROUP_H_

#include <cstddef>
#include <string>
#include <vector>

#include "core/ordered-output.h"
#include "host/processes.h"
#include "jobs/conversion.h"
#include "jobs/grouping.h"
#include "jobs/run-plan.h"

// What only this program knows of the members of a Ghostscript group,
// random letters each, so that no document can learn them for another:
// the mark printed before each document (a document can print only its
// own), the base name its pages are written under and the name its input
// is opened by, both in its own temporary directory (no document can
// reach another's pages or input by name), and the key its open input is
// kept under until its turn.
struct MemberKeys {
  std::string mark;
  std::string pagesBase;
  std::string inputLink;
  std::string inputKey;
};
struct GroupKeys {
  std::vector<MemberKeys> members;
  std::string endMark;  // printed after the last document
};
GroupKeys makeGroupKeys(std::size_t count);

// Gives member's input to Ghostscript as keys.inputLink in its temporary
// directory (a hard link, else a symbolic one). False when neither can be
// made: the member then runs alone.
bool linkGroupInput(const PreparedConversion& member, const MemberKeys& keys);

// The command that converts members[0] to members[count - 1] in one
// process, as the interpreter takes it, for the largest count (at most
// members.size()) whose command the interpreter can run and that is no
// longer than the host allows. keys (Ghostscript: one for each member)
// say what each member reads and writes and how its document is marked.
// count is 0 when not even one member fits.
struct GroupCommand {
  std::string text;
  std::size_t count = 0;
};
GroupCommand composeGroupCommand(const RunPlan& plan, GroupKind kind,
                                 const std::vector<const PreparedConversion*>& members,
                                 const GroupKeys& keys);

// The numbers Ghostscript gave the pages of one document, from first to
// last (none when last < first): it numbers pages on across the
// documents of its process.
struct WrittenPages {
  long long first = 1;
  long long last = 0;
};

// After a completed member's process: keeps in its temporary directory
// only what its conversion writes, under the names OutputSet gives them
// (Ghostscript's pages, those numbered in written, the member's turn,
// renamed from keys' base and renumbered, as Ghostscript numbers pages on
// across the documents of a process), and removes its input's link
// (keys and written: nullptr for mogrify). Anything else there is removed
// with a line into block, as is a name that cannot be given. False when
// there was anything else, a name could not be given, or a Ghostscript
// member wrote no page or another count than its own: the member then
// runs again alone.
bool keepOwnOutputs(const PreparedConversion& member, const MemberKeys* keys,
                    const WrittenPages* written, OrderedOutput& output, OutputBlock* block);

#endif  // BROVANTA_JOBS_CONVERSION_GROUP_H_
