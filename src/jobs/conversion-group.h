// SPDX-License-Identifier: Apache-2.0
// One converter process for a group of prepared conversions (grouping.h),
// and what became of each of them when it ended. Each member writes into
// its own temporary directory, as a conversion that replaces files does,
// so that what the process wrote for one file is never taken for
// another's.
#ifndef BROVANTA_JOBS_CONVERSION_GROUP_H_
#define BROVANTA_JOBS_CONVERSION_GROUP_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/ordered-output.h"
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

// What a group's process prints, split among its members as it comes,
// so that nothing of it is held beyond a line: Ghostscript's by the marks
// with token in it (a document's text comes before its mark), mogrify's
// by line: its -verbose lines, which tell how far it got, are left out; a
// line that names a member's input in quotes is left out too, as that
// member runs again alone, to its own message; any other line goes to the
// first member.
class GroupOutput {
 public:
  // Takes a piece of what member (an index into the members) printed.
  using Take = std::function<void(std::size_t member, OutputStream stream, const std::string&)>;

  GroupOutput(GroupKind kind, const std::vector<const PreparedConversion*>& members,
              std::string token);

  // Splits text, the next of what the process wrote to stream, among the
  // members; what may be the start of a mark or a line is held until the
  // next call.
  void feed(OutputStream stream, const std::string& text, const Take& take);
  // The process has ended: hands on what is held.
  void flush(const Take& take);

  // What became of each member, in the order of the command, from how
  // the process ended and what it printed.
  std::vector<MemberEnd> settle(const ProcessEnd& end) const;

 private:
  struct StreamState {
    std::string held;
    std::size_t current = 0;  // the member being printed for
  };
  void feedMarks(OutputStream stream, StreamState& state, bool last, const Take& take);
  void feedLines(OutputStream stream, StreamState& state, bool last, const Take& take);
  std::vector<MemberEnd> settleGhostscript(const ProcessEnd& end) const;
  std::vector<MemberEnd> settleMogrify(const ProcessEnd& end) const;

  GroupKind kind_;
  std::vector<const PreparedConversion*> members_;
  std::string markStart_;  // "[" token " "
  StreamState streams_[2];
  std::vector<bool> ended_;
  std::vector<bool> failed_;
  std::vector<bool> named_;
  std::size_t lastRead_ = 0;  // mogrify: 1 + the last member it has read; 0: none
};

// Ghostscript numbers the pages on across the documents of a process:
// renames a completed member's pages, in their order, to the numbers its
// own conversion gives them.
void renumberGroupedPages(const PreparedConversion& member);

#endif  // BROVANTA_JOBS_CONVERSION_GROUP_H_
