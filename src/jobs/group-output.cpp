// SPDX-License-Identifier: Apache-2.0
#include "jobs/group-output.h"

#include <algorithm>
#include <string>
#include <string_view>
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

bool GroupOutput::pagesOf(std::size_t member, WrittenPages* pages) const {
  const MarkSplit* marks = std::get_if<MarkSplit>(&split_);
  return marks != nullptr && marks->pagesOf(member, pages);
}

GroupOutput::MarkSplit::MarkSplit(const std::vector<const PreparedConversion*>& members,
                                  GroupKeys keys)
    : count_(members.size()),
      keys_(std::move(keys)),
      begun_(members.size(), false),
      failed_(members.size(), false),
      pagesBefore_(members.size(), -1) {}

namespace {

constexpr std::string_view kMarkStart = "[brovanta ";

// What follows a mark's key: " failed]" (*failed set) or " COUNT]", then
// a line end ("\r\n" where the converter's standard streams write text
// as Windows does). Returns the length of it; 0 when it is none, and
// npos when text ends before it can tell.
std::size_t markTail(std::string_view text, bool* failed, long long* count) {
  constexpr std::string_view kFailed = " failed]";
  std::size_t at = 0;
  *failed = false;
  *count = -1;
  if (text.substr(0, kFailed.size()) == kFailed.substr(0, std::min(text.size(), kFailed.size()))) {
    if (text.size() < kFailed.size()) return std::string_view::npos;
    *failed = true;
    at = kFailed.size();
  } else {
    if (text.empty()) return std::string_view::npos;
    if (text[0] != ' ') return 0;
    std::size_t digits = 1;
    long long value = 0;
    for (; digits < text.size() && digits < 20 && text[digits] >= '0' && text[digits] <= '9';
         ++digits) {
      value = value * 10 + (text[digits] - '0');
    }
    if (digits == text.size()) return std::string_view::npos;
    if (digits == 1 || text[digits] != ']') return 0;
    *count = value;
    at = digits + 1;
  }
  if (at == text.size()) return std::string_view::npos;
  if (text[at] == '\n') return at + 1;
  if (text[at] != '\r') return 0;
  if (at + 1 == text.size()) return std::string_view::npos;
  return text[at + 1] == '\n' ? at + 2 : 0;
}

}  // namespace

// The mark that begins text, which begins with kMarkStart: its kind and
// member, and its length in *size; None with *size 0 when text is no
// mark, or with npos when text ends before it can tell.
GroupOutput::MarkSplit::Mark GroupOutput::MarkSplit::markAt(std::string_view text,
                                                            std::size_t* member, long long* count,
                                                            std::size_t* size) const {
  *size = 0;
  const std::string_view rest = text.substr(kMarkStart.size());
  // Only a key of this group's makes a mark; what merely starts like one
  // is a document's text.
  const std::string* key = nullptr;
  bool unsure = false;
  auto consider = [&](const std::string& candidate, std::size_t index) {
    if (rest.size() < candidate.size()) {
      if (candidate.compare(0, rest.size(), rest) == 0) unsure = true;
      return;
    }
    if (rest.compare(0, candidate.size(), candidate) != 0) return;
    key = &candidate;
    *member = index;
  };
  for (std::size_t i = 0; i < count_ && i < keys_.members.size() && key == nullptr; ++i) {
    consider(keys_.members[i].mark, i);
  }
  if (key == nullptr) consider(keys_.endMark, count_);
  if (key == nullptr) {
    if (unsure) *size = std::string_view::npos;
    return Mark::None;
  }
  bool failed = false;
  const std::size_t tail = markTail(rest.substr(key->size()), &failed, count);
  if (tail == 0 || tail == std::string_view::npos) {
    *size = tail;
    return Mark::None;
  }
  *size = kMarkStart.size() + key->size() + tail;
  if (*member == count_) return failed ? Mark::None : Mark::End;
  return failed ? Mark::Failed : Mark::Begin;
}

void GroupOutput::MarkSplit::feed(OutputStream stream, StreamState& state, bool last,
                                  const Take& take) {
  auto handOn = [&](std::size_t size) {
    if (size == 0) return;
    take(state.current, stream, state.held.substr(0, size));
    state.held.erase(0, size);
  };
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = state.held.find(kMarkStart.data(), from, kMarkStart.size());
    if (at == std::string::npos) {
      // The end may be the start of a mark.
      const std::size_t keep = last ? 0 : std::min(state.held.size(), kMarkStart.size() - 1);
      handOn(std::max(from, state.held.size() - keep));
      return;
    }
    std::size_t member = 0;
    long long pages = -1;
    std::size_t size = 0;
    const Mark mark = markAt(std::string_view(state.held).substr(at), &member, &pages, &size);
    if (mark == Mark::None) {
      if (size == std::string_view::npos && !last && state.held.size() - at < kLongestHeld) {
        // Held from here until more comes.
        handOn(at);
        return;
      }
      // No mark: its start is the document's text, and a mark may begin
      // within it.
      from = at + 1;
      continue;
    }
    handOn(at);
    state.held.erase(0, size);
    from = 0;
    // Standard error carries the same marks, for its own split only.
    if (mark == Mark::Begin) state.current = member;
    if (mark == Mark::End) state.current = count_;
    if (stream != OutputStream::Standard) continue;
    if (mark == Mark::Begin) {
      begun_[member] = true;
      pagesBefore_[member] = pages;
    }
    if (mark == Mark::Failed) failed_[member] = true;
    if (mark == Mark::End) {
      allEnded_ = true;
      pagesAtEnd_ = pages;
    }
  }
}

bool GroupOutput::MarkSplit::pagesOf(std::size_t member, WrittenPages* pages) const {
  if (member >= count_ || !begun_[member]) return false;
  const long long after = member + 1 < count_ ? (begun_[member + 1] ? pagesBefore_[member + 1] : -1)
                                              : (allEnded_ ? pagesAtEnd_ : -1);
  if (after < 0 || pagesBefore_[member] < 0 || after < pagesBefore_[member]) return false;
  pages->first = pagesBefore_[member] + 1;
  pages->last = after;
  return true;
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
    : members_(members),
      named_(members.size(), false),
      read_(members.size(), 0),
      written_(members.size(), 0) {}

std::size_t GroupOutput::LineSplit::current() const {
  if (lastRead_ == 0) return 0;
  // Once mogrify has written every image it read of a file, it is reading
  // the next one, which it names only when it has read it all.
  const std::size_t last = lastRead_ - 1;
  return written_[last] >= read_[last] && last + 1 < members_.size() ? last + 1 : last;
}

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
        ++read_[owner];
      } else {
        ++written_[owner];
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
