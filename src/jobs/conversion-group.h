// SPDX-License-Identifier: Apache-2.0
// One converter process for a group of prepared conversions (grouping.h),
// and what became of each of them when it ended. Each member writes into
// its own temporary directory, as a conversion that replaces files does,
// so that what the process wrote for one file is never taken for
// another's.
#ifndef BROVANTA_JOBS_CONVERSION_GROUP_H_
#define BROVANTA_JOBS_CONVERSION_GROUP_H_

#include <string>
#include <vector>

#include "host/processes.h"
#include "jobs/conversion.h"
#include "jobs/grouping.h"
#include "jobs/run-plan.h"

// The command that converts members[0] to members[count - 1] in one
// process, as the interpreter takes it, for the largest count (at most
// members.size()) whose command the interpreter can run and that is no
// longer than the host allows. token marks, in what a Ghostscript process
// prints, where one document ends. count is 0 when not even one member
// fits.
struct GroupCommand {
  std::string text;
  std::size_t count = 0;
};
GroupCommand composeGroupCommand(const RunPlan& plan, GroupKind kind,
                                 const std::vector<const PreparedConversion*>& members,
                                 const std::string& token);

// What became of one member when its group's process ended.
enum class MemberEnd {
  // Its outputs are complete and nothing went wrong for it.
  Completed,
  // It failed, or the process ended before it was reached or finished:
  // it runs again on its own, to its own message and outcome.
  RunAlone,
  // A stop request ended the process while it was being converted.
  Interrupted,
  // A stop request ended the process before it was reached.
  NotReached,
};

struct MemberResult {
  MemberEnd end = MemberEnd::RunAlone;
  // What the process printed for it: standard output and error.
  std::string out;
  std::string err;
};

// Settles each member (in the order of the command) from how the process
// ended and what it printed (out, err), and for Ghostscript from the
// marks with token in it.
std::vector<MemberResult> settleGroup(GroupKind kind,
                                      const std::vector<const PreparedConversion*>& members,
                                      const std::string& token, const ProcessEnd& end,
                                      const std::string& out, const std::string& err);

// Ghostscript numbers the pages on across the documents of a process:
// renames a completed member's pages, in their order, to the numbers its
// own conversion gives them.
void renumberGroupedPages(const PreparedConversion& member);

// Empties a member's temporary directory of what its group wrote, so that
// it can run alone.
void emptyTemporaryDirectory(const PreparedConversion& member);

#endif  // BROVANTA_JOBS_CONVERSION_GROUP_H_
