// SPDX-License-Identifier: Apache-2.0
#include "jobs/group-output.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii-case.h"

namespace {

// Text without a mark or a line end is handed on once it is this long.
constexpr std::size_t kLongestHeld = 64 * 1024;

// ImageMagick names the file a message is about in quotes.
bool names(const std::string& line, const std::string& path) {
  return line.find("`" + path + "'") != std::string::npos ||
         line.find("'" + path + "'") != std::string::npos;
}

// ImageMagick's warnings and errors begin with the program's name.
bool isImageMagickMessage(const std::string& line) {
  for (const char* program : {"mogrify: ", "mogrify.exe: ", "magick: ", "magick.exe: "}) {
    if (startsWithIgnoringCase(line, program)) return true;
  }
  return false;
}

// What mogrify's -verbose says of member's input: "PATH FORMAT ..." or
// "PATH[N] FORMAT ..." once it has read it, "PATH=>OUTPUT ..." once it
// has written an output of it.
enum class VerboseLine { None, Read, Written };
VerboseLine verboseLineOf(const std::string& line, const std::string& inputPath) {
  if (line.compare(0, inputPath.size(), inputPath) != 0) return VerboseLine::None;
  const std::string rest = line.substr(inputPath.size());
  if (rest.compare(0, 2, "=>") == 0) return VerboseLine::Written;
  if (!rest.empty() && (rest[0] == ' ' || rest[0] == '[')) return VerboseLine::Read;
  return VerboseLine::None;
}

// A process ended for its time limit while it converted member late:
// those before it that ended (ended(i)) are completed, the rest run on
// alone.
template <typename Ended>
std::vector<MemberEnd> endedAtTimeLimit(std::size_t count, std::size_t late, Ended ended) {
  std::vector<MemberEnd> results(count, MemberEnd::RunAlone);
  for (std::size_t i = 0; i < late && i < count; ++i) {
    if (ended(i)) results[i] = MemberEnd::Completed;
  }
  if (late < count) results[late] = MemberEnd::TimedOut;
  return results;
}

}  // namespace

GroupOutput::GroupOutput(GroupKind kind, const std::vector<const PreparedConversion*>& members,
                         GroupKeys keys)
    : count_(members.size()),
      split_(kind == GroupKind::Ghostscript
                 ? std::variant<MarkSplit, LineSplit>(MarkSplit(members, std::move(keys)))
                 : std::variant<MarkSplit, LineSplit>(LineSplit(members))) {
  // Before the first mark, Ghostscript's text is the group's own.
  streams_[0].current = streams_[1].current = members.size();
}

void GroupOutput::feed(OutputStream stream, const std::string& text, const Take& take) {
  if (text.empty() || count_ == 0) return;
  StreamState& state = streams_[stream == OutputStream::Standard ? 0 : 1];
  state.held += text;
  std::visit([&](auto& split) { split.feed(stream, state, false, take); }, split_);
}

void GroupOutput::flush(const Take& take) {
  if (count_ == 0) return;
  for (OutputStream stream : {OutputStream::Standard, OutputStream::Error}) {
    StreamState& state = streams_[stream == OutputStream::Standard ? 0 : 1];
    std::visit([&](auto& split) { split.feed(stream, state, true, take); }, split_);
  }
}

std::size_t GroupOutput::current() const {
  return std::visit([](const auto& split) { return split.current(); }, split_);
}

std::vector<MemberEnd> GroupOutput::membersEnded(const ProcessEnd& end) const {
  if (end.kind == ProcessEndKind::NotStarted) {
    return std::vector<MemberEnd>(count_, MemberEnd::RunAlone);
  }
  return std::visit([&end](const auto& split) { return split.membersEnded(end); }, split_);
}

GroupOutput::MarkSplit::MarkSplit(const std::vector<const PreparedConversion*>& members,
                                  GroupKeys keys)
    : count_(members.size()),
      keys_(std::move(keys)),
      begun_(members.size(), false),
      failed_(members.size(), false) {}

// The text of a mark, between "[brovanta " and "]".
GroupOutput::MarkSplit::Mark GroupOutput::MarkSplit::markOf(const std::string& text,
                                                            std::size_t* member) const {
  if (text == keys_.endMark) return Mark::End;
  const std::size_t blank = text.find(' ');
  const std::string key = text.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : text.substr(blank);
  if (!rest.empty() && rest != " failed") return Mark::None;
  for (std::size_t i = 0; i < count_ && i < keys_.members.size(); ++i) {
    if (keys_.members[i].mark != key) continue;
    *member = i;
    return rest.empty() ? Mark::Begin : Mark::Failed;
  }
  return Mark::None;
}

void GroupOutput::MarkSplit::feed(OutputStream stream, StreamState& state, bool last,
                                  const Take& take) {
  static const std::string kMarkStart = "[brovanta ";
  auto handOn = [&](std::size_t size) {
    if (size == 0) return;
    take(state.current, stream, state.held.substr(0, size));
    state.held.erase(0, size);
  };
  for (;;) {
    const std::size_t at = state.held.find(kMarkStart);
    if (at == std::string::npos) {
      // The end may be the start of a mark.
      const std::size_t keep = last ? 0 : std::min(state.held.size(), kMarkStart.size() - 1);
      handOn(state.held.size() - keep);
      return;
    }
    handOn(at);
    // A mark ends with "]" and a line end, "\r\n" where the converter's
    // standard streams write text as Windows does.
    const std::size_t close = state.held.find(']');
    std::size_t end = std::string::npos;
    if (close != std::string::npos && close + 1 < state.held.size()) {
      if (state.held[close + 1] == '\n') {
        end = close + 2;
      } else if (state.held[close + 1] == '\r' && close + 2 < state.held.size()) {
        end = state.held[close + 2] == '\n' ? close + 3 : std::string::npos;
      }
    }
    if (end == std::string::npos) {
      const bool incomplete = close == std::string::npos || close + 1 >= state.held.size() ||
                              (state.held[close + 1] == '\r' && close + 2 >= state.held.size());
      if (incomplete && !last && state.held.size() < kLongestHeld) return;
      // No mark after all: its start is text.
      handOn(close == std::string::npos ? state.held.size() : close + 1);
      continue;
    }
    std::size_t member = 0;
    const Mark mark =
        markOf(state.held.substr(kMarkStart.size(), close - kMarkStart.size()), &member);
    if (mark == Mark::None) {
      // Not one of this group's marks: a document's text.
      handOn(end);
      continue;
    }
    state.held.erase(0, end);
    // Standard error carries the same marks, for its own split only.
    if (mark == Mark::Begin) state.current = member;
    if (mark == Mark::End) state.current = count_;
    if (stream != OutputStream::Standard) continue;
    if (mark == Mark::Begin) begun_[member] = true;
    if (mark == Mark::Failed) failed_[member] = true;
    if (mark == Mark::End) allEnded_ = true;
  }
}

std::size_t GroupOutput::MarkSplit::current() const {
  for (std::size_t i = count_; i > 0; --i) {
    if (begun_[i - 1]) return i - 1;
  }
  return 0;
}

std::vector<MemberEnd> GroupOutput::MarkSplit::membersEnded(const ProcessEnd& end) const {
  if (end.kind == ProcessEndKind::TimedOut) {
    return endedAtTimeLimit(count_, current(),
                            [this](std::size_t i) { return begun_[i] && !failed_[i]; });
  }
  std::vector<MemberEnd> results(count_, MemberEnd::RunAlone);
  const bool exitedWell = end.kind == ProcessEndKind::Exited && end.exitCode == 0;
  bool interruptedOne = false;
  for (std::size_t i = 0; i < count_; ++i) {
    // A document has ended when the next one has begun: only the code
    // that runs it can print the next one's mark.
    const bool ended = begun_[i] && (i + 1 < count_ ? begun_[i + 1] : allEnded_ && exitedWell);
    if (failed_[i]) continue;
    if (ended) {
      results[i] = MemberEnd::Completed;
    } else if (end.kind == ProcessEndKind::Interrupted) {
      results[i] = interruptedOne ? MemberEnd::NotReached : MemberEnd::Interrupted;
      interruptedOne = true;
    }
  }
  return results;
}

GroupOutput::LineSplit::LineSplit(const std::vector<const PreparedConversion*>& members)
    : members_(members), named_(members.size(), false) {}

void GroupOutput::LineSplit::feed(OutputStream stream, StreamState& state, bool last,
                                  const Take& take) {
  for (;;) {
    std::size_t lineEnd = state.held.find('\n');
    if (lineEnd == std::string::npos) {
      if (state.held.empty() || (!last && state.held.size() < kLongestHeld)) return;
      lineEnd = state.held.size() - 1;
    }
    const std::string line = state.held.substr(0, lineEnd + 1);
    state.held.erase(0, lineEnd + 1);
    // The longest input path that begins the line is the one it names.
    std::size_t owner = members_.size();
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (verboseLineOf(line, members_[i]->inputPath) != VerboseLine::None &&
          (owner == members_.size() ||
           members_[i]->inputPath.size() > members_[owner]->inputPath.size())) {
        owner = i;
      }
    }
    if (owner < members_.size()) {
      if (verboseLineOf(line, members_[owner]->inputPath) == VerboseLine::Read) {
        lastRead_ = std::max(lastRead_, owner + 1);
      }
      continue;
    }
    // Any other line that is not a message of ImageMagick's is one that
    // -verbose adds: a one-file run does not print it.
    if (!isImageMagickMessage(line)) continue;
    // A message about a member goes to it, the longest path it names.
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (names(line, members_[i]->inputPath) &&
          (owner == members_.size() ||
           members_[i]->inputPath.size() > members_[owner]->inputPath.size())) {
        owner = i;
      }
    }
    if (owner < members_.size()) named_[owner] = true;
    take(owner, stream, line);
  }
}

std::vector<MemberEnd> GroupOutput::LineSplit::membersEnded(const ProcessEnd& end) const {
  const std::size_t count = members_.size();
  // An image is written whole when mogrify named none of it and its
  // outputs are all there.
  auto written = [this](std::size_t i) { return !named_[i] && outputsComplete(*members_[i]); };
  if (end.kind == ProcessEndKind::TimedOut) return endedAtTimeLimit(count, current(), written);
  std::vector<MemberEnd> results(count, MemberEnd::RunAlone);
  if (end.kind == ProcessEndKind::Interrupted) {
    // mogrify converts the files in turn: the last one it had read (the
    // first when it had read none) was being converted, and every one
    // before it was written whole.
    for (std::size_t i = 0; i < count; ++i) {
      results[i] = i == current()                ? MemberEnd::Interrupted
                   : i < current() && written(i) ? MemberEnd::Completed
                                                 : MemberEnd::NotReached;
    }
    return results;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (end.kind == ProcessEndKind::Exited && written(i)) results[i] = MemberEnd::Completed;
  }
  return results;
}
