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

// What only this program knows of the members of a Ghostscript group,
// random letters each, so that no document can learn them for another:
// the mark printed before each document (a document can print only its
// own), the base name its pages are written under and the name its input
// is read by, both in its own temporary directory (no document can reach
// another's pages or input by name).
struct MemberKeys {
  std::string mark;
  std::string pagesBase;
  std::string inputLink;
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
  // It ran past the time limit, and its group's process was ended for it.
  TimedOut,
};

// What a group's process prints, split among its members as it comes,
// so that nothing of it is held beyond a line: Ghostscript's by the marks
// the controlling code prints before each document (a document's text
// follows its mark), mogrify's by line: its -verbose lines, which tell
// how far it got, are left out; a line that names a member's input in
// quotes goes to that member, which runs again alone. What belongs to no
// member (Ghostscript's text before the first document and after the
// last, a mogrify line that names none) is the group's own.
class GroupOutput {
 public:
  // Takes a piece of what member (an index into the members; the number
  // of members: the group's own) printed.
  using Take = std::function<void(std::size_t member, OutputStream stream, const std::string&)>;

  GroupOutput(GroupKind kind, const std::vector<const PreparedConversion*>& members,
              GroupKeys keys);

  // Splits text, the next of what the process wrote to stream, among the
  // members; what may be the start of a mark or a line is held until the
  // next call.
  void feed(OutputStream stream, const std::string& text, const Take& take);
  // The process has ended: hands on what is held.
  void flush(const Take& take);

  // The member being converted, as far as what was fed tells: the last
  // whose document began, or that mogrify read; the first before any.
  std::size_t current() const;

  // What became of each member, in the order of the command, from how
  // the process ended and what it printed. A process ended for its time
  // limit (TimedOut) was ended for the member being converted.
  std::vector<MemberEnd> membersEnded(const ProcessEnd& end) const;

 private:
  struct StreamState {
    std::string held;
    std::size_t current = 0;  // the member being printed for
  };
  // What a mark says: its member's document begins (Begin), failed
  // (Failed), or all have ended (End).
  enum class Mark { None, Begin, Failed, End };
  Mark markOf(const std::string& text, std::size_t* member) const;
  void feedMarks(OutputStream stream, StreamState& state, bool last, const Take& take);
  void feedLines(OutputStream stream, StreamState& state, bool last, const Take& take);
  std::vector<MemberEnd> ghostscriptMembersEnded(const ProcessEnd& end) const;
  std::vector<MemberEnd> mogrifyMembersEnded(const ProcessEnd& end) const;

  GroupKind kind_;
  std::vector<const PreparedConversion*> members_;
  GroupKeys keys_;
  StreamState streams_[2];
  std::vector<bool> begun_;
  std::vector<bool> failed_;
  bool allEnded_ = false;
  std::vector<bool> named_;
  std::size_t lastRead_ = 0;  // mogrify: 1 + the last member it has read; 0: none
};

// After a completed member's process: keeps in its temporary directory
// only what its conversion writes, under the names OutputSet gives them
// (Ghostscript's pages renamed from keys' base, and renumbered, as
// Ghostscript numbers pages on across the documents of a process), and
// removes its input's link (keys: nullptr for mogrify). Anything else
// there is removed with a line into block, as is a name that cannot be
// given. False when there was anything else, or a name could not be
// given: the member then runs again alone.
bool keepOwnOutputs(const PreparedConversion& member, const MemberKeys* keys, OrderedOutput& output,
                    OutputBlock* block);

#endif  // BROVANTA_JOBS_CONVERSION_GROUP_H_
