// SPDX-License-Identifier: Apache-2.0
// What a group's process (conversion-group.h) prints, split among its
// members as it comes, so that nothing of it is held beyond a line, and
// what became of each member when the process ended. Ghostscript's text
// is split by the marks the controlling code prints before each document
// (a document's text follows its mark); mogrify's by line: its -verbose
// lines, which tell how far it got, are left out, and a line that names a
// member's input in quotes goes to that member, which runs again alone.
// What belongs to no member (Ghostscript's text before the first document
// and after the last, a mogrify line that names none) is the group's own.
#ifndef BROVANTA_JOBS_GROUP_OUTPUT_H_
#define BROVANTA_JOBS_GROUP_OUTPUT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ordered-output.h"
#include "host/processes.h"
#include "jobs/conversion-group.h"
#include "jobs/conversion.h"
#include "jobs/grouping.h"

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

class GroupOutput {
 public:
  // Takes a piece of what member (an index into the members; the number
  // of members: the group's own) printed.
  using Take = std::function<void(std::size_t member, OutputStream stream, const std::string&)>;

  // kind: Ghostscript or Mogrify.
  GroupOutput(GroupKind kind, const std::vector<const PreparedConversion*>& members,
              GroupKeys keys);

  // Splits text, the next of what the process wrote to stream, among the
  // members; what may be the start of a mark or a line is held until the
  // next call.
  void feed(OutputStream stream, const std::string& text, const Take& take);
  // The process has ended: hands on what is held.
  void flush(const Take& take);

  // The member being converted, as far as what was fed tells: the last
  // whose document began, or that mogrify read (the next once it wrote
  // all it read of it); the first before any.
  std::size_t current() const;

  // What became of each member, in the order of the command, from how
  // the process ended and what it printed. A process ended for its time
  // limit (TimedOut) was ended for the member being converted.
  std::vector<MemberEnd> membersEnded(const ProcessEnd& end) const;

  // Ghostscript: the pages member wrote, as the marks around its document
  // tell. False when they do not tell: mogrify, or a document that did not
  // end.
  bool pagesOf(std::size_t member, WrittenPages* pages) const;

 private:
  // What is held of one stream until more of it comes.
  struct StreamState {
    std::string held;
    std::size_t current = 0;  // the member being printed for
  };

  // Ghostscript's text, split by the marks before each document.
  class MarkSplit {
   public:
    MarkSplit(const std::vector<const PreparedConversion*>& members, GroupKeys keys);
    // Splits what state holds; last: the process has ended.
    void feed(OutputStream stream, StreamState& state, bool last, const Take& take);
    std::size_t current() const;
    std::vector<MemberEnd> membersEnded(const ProcessEnd& end) const;
    bool pagesOf(std::size_t member, WrittenPages* pages) const;

   private:
    // What a mark says: its member's document begins (Begin), failed
    // (Failed), or all have ended (End).
    enum class Mark { None, Begin, Failed, End };
    Mark markAt(std::string_view text, std::size_t* member, long long* count,
                std::size_t* size) const;

    std::size_t count_;
    GroupKeys keys_;
    std::vector<bool> begun_;
    std::vector<bool> failed_;
    // The pages Ghostscript had written when each document began, and
    // when all had ended.
    std::vector<long long> pagesBefore_;
    long long pagesAtEnd_ = -1;
    bool allEnded_ = false;
  };

  // mogrify's text, split by the inputs its lines name.
  class LineSplit {
   public:
    explicit LineSplit(const std::vector<const PreparedConversion*>& members);
    void feed(OutputStream stream, StreamState& state, bool last, const Take& take);
    std::size_t current() const;
    std::vector<MemberEnd> membersEnded(const ProcessEnd& end) const;

   private:
    std::vector<const PreparedConversion*> members_;
    std::vector<bool> named_;
    // The images of each member that mogrify said it read, and wrote.
    std::vector<std::size_t> read_;
    std::vector<std::size_t> written_;
    std::size_t lastRead_ = 0;  // 1 + the last member it has read; 0: none
  };

  std::size_t count_;
  StreamState streams_[2];
  std::variant<MarkSplit, LineSplit> split_;
};

#endif  // BROVANTA_JOBS_GROUP_OUTPUT_H_
