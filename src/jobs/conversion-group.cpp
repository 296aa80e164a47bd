// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-group.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii-case.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/temporary-directory.h"

namespace {

// A path as Ghostscript reads it in PostScript and in its permissions:
// forward slashes on every host, which it takes on Windows too.
std::string ghostscriptPath(std::string path) {
  std::replace(path.begin(), path.end(), kDirSeparator, '/');
  return path;
}

// text as a PostScript string literal: the bytes that would end or change
// it are escaped, and so is every byte outside printable ASCII.
std::string postScriptString(const std::string& text) {
  std::string literal = "(";
  for (unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      literal += octal;
    } else {
      literal += static_cast<char>(c);
    }
  }
  return literal + ")";
}

// The absolute form of an existing directory text, ending with the
// separator; empty when it cannot be had.
std::string absoluteDirectory(const std::string& directory) {
  std::string absolute;
  if (!hostAbsolutePath(directory, &absolute)) return std::string();
  if (absolute.empty() || absolute.back() != kDirSeparator) absolute += kDirSeparator;
  return absolute;
}

// Ghostscript takes each argument of -c as code of its own, and refuses
// one longer than about 2,000 characters.
constexpr std::size_t kLongestCodeArgument = 1000;

// The words of a Ghostscript process that runs each member's document
// as if alone. Ghostscript's own outer save is off (-dNOOUTERSAVE), so
// the save taken before each document is the outermost one and its
// restore undoes the document's changes to global memory too: fonts,
// globaldict, redefined operators. Only code bound before any document
// ran, and out of every document's reach, takes that save and restores
// it: the document may find and run it early (from the execution stack),
// but then the real end finds it used and ends the process, so that no
// later document runs after it. Each document may read only the link to
// its own input and write only its own pages, under names it cannot
// learn for another; what Ghostscript itself permits every document
// (its resources, the temporary directory) stays as alone. A mark with
// the member's own key comes before each document, once the device has
// moved on to its file (which closes the previous document's last page),
// and another with the group's last key after the last document.
struct GhostscriptGroup {
  std::string head;  // the converter, its switches and the device
  std::string permissions;
  std::string code;  // the arguments of -c
};

// Adds one argument of code; false when Ghostscript would refuse it.
bool addCode(std::string* code, const std::string& argument) {
  if (argument.size() > kLongestCodeArgument) return false;
  *code += " \"" + argument + "\"";
  return true;
}

// The mark a group prints for key, as a PostScript string.
std::string markCode(const std::string& key, const char* what) {
  return "([brovanta " + key + what + "]\\n)";
}

GhostscriptGroup ghostscriptHead(const RunPlan& plan) {
  GhostscriptGroup group;
  // Grouped runs write raster types only, each of which has a device.
  group.head = "\"" + plan.engine.command + ghostscriptSwitches(plan) + " -dNOOUTERSAVE";
  // text BrovantaSay: prints text on standard output and standard error.
  // name BrovantaOp: the operator, or the procedure and exec.
  addCode(&group.code,
          "/BrovantaSay { dup print flush (%stderr) (w) file dup 3 -1 roll writestring flushfile "
          "} bind executeonly def /BrovantaOp { load dup type /operatortype ne { /exec load } if "
          "} bind executeonly def");
  // ... keys failed BrovantaAfter: the document's stacks cleared, its
  // save restored once (a second time ends the process), its failure
  // printed.
  addCode(&group.code,
          "/BrovantaAfter { false setglobal 2 array astore count 1 sub { exch pop } repeat "
          "cleardictstack aload pop exch dup /done known { //quit exec } if dup /r get exec dup "
          "/done true put vmstatus pop pop 0 ne { //quit exec } if exch { /f get //BrovantaSay "
          "exec } { pop } ifelse } bind executeonly def");
  // input failure BrovantaRun: runs input under a save, with its errors
  // caught; the save lives only in procedures no document can read.
  addCode(&group.code,
          "/BrovantaRun { 3 dict dup /f 4 -1 roll put save [ exch /restore BrovantaOp ] cvx "
          "executeonly 1 index /r 3 -1 roll put exch [ exch /run BrovantaOp ] cvx [ exch /stopped "
          "BrovantaOp [ 4 index true /BrovantaAfter load /exec load ] cvx executeonly [ 5 index "
          "false /BrovantaAfter load /exec load ] cvx executeonly /ifelse load ] cvx executeonly "
          "exch pop exec } bind executeonly def");
  return group;
}

// outputFile as Ghostscript's permission lists take it: each page number
// format as that many '*' (which match a number only), "%%" as "%".
std::string writePermission(const std::string& outputFile) {
  std::string permission;
  for (std::size_t i = 0; i < outputFile.size(); ++i) {
    if (outputFile[i] != '%') {
      permission += outputFile[i];
    } else if (i + 1 < outputFile.size() && outputFile[i + 1] == '%') {
      permission += '%';
      ++i;
    } else {
      const std::size_t end = outputFile.find('d', i);
      if (end == std::string::npos) return std::string();
      permission.append(end - i + 1, '*');
      i = end;
    }
  }
  return permission;
}

// A path that Ghostscript's permission lists would read as more than one
// path, or as a pattern.
bool widensPermission(const std::string& path) {
  return path.find_first_of(std::string("*?") + kPathListSeparator) != std::string::npos;
}

// Adds member to group; false when its paths cannot be
// had, would widen a permission or make code that Ghostscript would
// refuse.
bool addGhostscriptMember(GhostscriptGroup* group, const PreparedConversion& member,
                          const MemberKeys& keys) {
  const std::string directory = absoluteDirectory(member.temporaryDirectory);
  if (directory.empty()) return false;
  const std::string input = ghostscriptPath(directory + keys.inputLink);
  const std::string outputFile = ghostscriptPath(
      member.outputs.inDirectory(directory).withBaseName(keys.pagesBase).ghostscriptOutputFile());
  const std::string permission = writePermission(outputFile);
  if (permission.empty() || widensPermission(input) || widensPermission(outputFile)) return false;
  group->permissions += " \"--permit-file-read=" + input + "\"";
  group->permissions += " \"--permit-file-write=" + permission + "\"";
  group->permissions += " \"--permit-file-control=" + permission + "\"";
  return addCode(&group->code,
                 "<< /OutputFile " + postScriptString(outputFile) + " >> setpagedevice") &&
         addCode(&group->code, markCode(keys.mark, "") + " BrovantaSay " + postScriptString(input) +
                                   " " + markCode(keys.mark, " failed") + " BrovantaRun");
}

std::string ghostscriptCommandText(const GhostscriptGroup& group, const GroupKeys& keys) {
  return group.head + group.permissions + " -c" + group.code + " \"" + markCode(keys.endMark, "") +
         " BrovantaSay\"\"";
}

// count random lowercase letters: about 4.7 bits each.
std::string randomLetters(std::random_device& source, std::size_t count) {
  std::uniform_int_distribution<int> letter(0, 25);
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters += static_cast<char>('a' + letter(source));
  return letters;
}

// Keys of 24 letters: more than 110 bits, beyond guessing.
constexpr std::size_t kKeyLetters = 24;

// ImageMagick's -thumbnail records the input file's time, which mogrify
// cannot read once it has named the image after its output: the time is
// given to it as convert records it.
std::string thumbnailTime(const PreparedConversion& member) {
  FileTime time;
  if (!hostModificationTime(member.inputPath, &time)) return std::string();
  long long seconds = time.nanoseconds / 1000000000;
  if (time.nanoseconds < 0 && time.nanoseconds % 1000000000 != 0) --seconds;
  return " -set Thumb::MTime " + std::to_string(seconds);
}

// thumbnails: -thumbnail is among the handed-on options.
std::string mogrifyMember(const PreparedConversion& member, bool thumbnails) {
  std::string directory = member.temporaryDirectory;
  if (!directory.empty() && directory.back() == kDirSeparator) directory.pop_back();
  std::string words = " -path \"" + directory + "\"";
  if (thumbnails) words += thumbnailTime(member);
  return words + " \"" + member.inputPath + "\"";
}

// The command text as the interpreter takes it, or empty when it cannot
// take it or it is too long.
std::string runnable(const std::string& text) {
  std::string interpreterText;
  std::string problem;
  if (!hostInterpreterText(text, &interpreterText, &problem)) return std::string();
  if (interpreterText.size() > kCommandLineCapacity) return std::string();
  return interpreterText;
}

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

// Text without a mark or a line end is handed on once it is this long.
constexpr std::size_t kLongestHeld = 64 * 1024;

}  // namespace

GroupKeys makeGroupKeys(std::size_t count) {
  std::random_device source;
  GroupKeys keys;
  for (std::size_t i = 0; i < count; ++i) {
    MemberKeys member;
    member.mark = randomLetters(source, kKeyLetters);
    member.pagesBase = randomLetters(source, kKeyLetters);
    member.inputLink = randomLetters(source, kKeyLetters);
    keys.members.push_back(member);
  }
  keys.endMark = randomLetters(source, kKeyLetters);
  return keys;
}

bool linkGroupInput(const PreparedConversion& member, const MemberKeys& keys) {
  std::string input;
  if (!hostAbsolutePath(member.inputPath, &input)) return false;
  const std::string link = member.temporaryDirectory + keys.inputLink;
  return hostMakeHardLink(input, link) || hostMakeSymbolicLink(input, link);
}

GroupCommand composeGroupCommand(const RunPlan& plan, GroupKind kind,
                                 const std::vector<const PreparedConversion*>& members,
                                 const GroupKeys& keys) {
  GroupCommand command;
  if (kind == GroupKind::Ghostscript) {
    GhostscriptGroup group = ghostscriptHead(plan);
    for (std::size_t i = 0; i < members.size() && i < keys.members.size(); ++i) {
      GhostscriptGroup longer = group;
      if (!addGhostscriptMember(&longer, *members[i], keys.members[i])) break;
      const std::string text = runnable(ghostscriptCommandText(longer, keys));
      if (text.empty()) break;
      group = longer;
      command.text = text;
      command.count = i + 1;
    }
    return command;
  }
  if (kind != GroupKind::Mogrify) return command;
  const std::string trim = imageMagickTrims(plan.settings) ? " -trim" : "";
  // -verbose: mogrify names each input once it has read it, so a stop
  // request tells the file being converted from those finished before it.
  std::string text = "\"" + plan.engine.mogrifyCommand + " -verbose" + trim +
                     plan.settings.passThroughOptions + " -format \"" + plan.settings.outputType +
                     "\"";
  const std::vector<std::string> options = optionWords(plan.settings.passThroughOptions);
  const bool thumbnails =
      std::any_of(options.begin(), options.end(), [](const std::string& option) {
        return equalsIgnoringCase(option, "-thumbnail");
      });
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string longer = text + mogrifyMember(*members[i], thumbnails);
    const std::string runnableText = runnable(longer + "\"");
    if (runnableText.empty()) break;
    text = longer;
    command.text = runnableText;
    command.count = i + 1;
  }
  return command;
}

GroupOutput::GroupOutput(GroupKind kind, const std::vector<const PreparedConversion*>& members,
                         GroupKeys keys)
    : kind_(kind),
      members_(members),
      keys_(std::move(keys)),
      begun_(members.size(), false),
      failed_(members.size(), false),
      named_(members.size(), false) {
  // Before the first mark, Ghostscript's text is the group's own.
  streams_[0].current = streams_[1].current = members.size();
}

void GroupOutput::feed(OutputStream stream, const std::string& text, const Take& take) {
  if (text.empty() || members_.empty()) return;
  StreamState& state = streams_[stream == OutputStream::Standard ? 0 : 1];
  state.held += text;
  if (kind_ == GroupKind::Ghostscript) {
    feedMarks(stream, state, false, take);
  } else {
    feedLines(stream, state, false, take);
  }
}

void GroupOutput::flush(const Take& take) {
  if (members_.empty()) return;
  for (OutputStream stream : {OutputStream::Standard, OutputStream::Error}) {
    StreamState& state = streams_[stream == OutputStream::Standard ? 0 : 1];
    if (kind_ == GroupKind::Ghostscript) {
      feedMarks(stream, state, true, take);
    } else {
      feedLines(stream, state, true, take);
    }
  }
}

// The text of a mark, between "[brovanta " and "]".
GroupOutput::Mark GroupOutput::markOf(const std::string& text, std::size_t* member) const {
  if (text == keys_.endMark) return Mark::End;
  const std::size_t blank = text.find(' ');
  const std::string key = text.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : text.substr(blank);
  if (!rest.empty() && rest != " failed") return Mark::None;
  for (std::size_t i = 0; i < members_.size() && i < keys_.members.size(); ++i) {
    if (keys_.members[i].mark != key) continue;
    *member = i;
    return rest.empty() ? Mark::Begin : Mark::Failed;
  }
  return Mark::None;
}

void GroupOutput::feedMarks(OutputStream stream, StreamState& state, bool last, const Take& take) {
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
    if (mark == Mark::End) state.current = members_.size();
    if (stream != OutputStream::Standard) continue;
    if (mark == Mark::Begin) begun_[member] = true;
    if (mark == Mark::Failed) failed_[member] = true;
    if (mark == Mark::End) allEnded_ = true;
  }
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

void GroupOutput::feedLines(OutputStream stream, StreamState& state, bool last, const Take& take) {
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

std::size_t GroupOutput::current() const {
  if (kind_ != GroupKind::Ghostscript) return lastRead_ == 0 ? 0 : lastRead_ - 1;
  for (std::size_t i = members_.size(); i > 0; --i) {
    if (begun_[i - 1]) return i - 1;
  }
  return 0;
}

std::vector<MemberEnd> GroupOutput::membersEnded(const ProcessEnd& end) const {
  if (end.kind == ProcessEndKind::NotStarted) {
    return std::vector<MemberEnd>(members_.size(), MemberEnd::RunAlone);
  }
  if (end.kind != ProcessEndKind::TimedOut) {
    return kind_ == GroupKind::Ghostscript ? ghostscriptMembersEnded(end)
                                           : mogrifyMembersEnded(end);
  }
  // Those before the one that ran too long have ended; those after it
  // run on alone.
  std::vector<MemberEnd> results(members_.size(), MemberEnd::RunAlone);
  const std::size_t late = current();
  for (std::size_t i = 0; i < late && i < members_.size(); ++i) {
    const bool ended = kind_ == GroupKind::Ghostscript
                           ? begun_[i] && !failed_[i]
                           : !named_[i] && outputsComplete(*members_[i]);
    if (ended) results[i] = MemberEnd::Completed;
  }
  if (late < members_.size()) results[late] = MemberEnd::TimedOut;
  return results;
}

std::vector<MemberEnd> GroupOutput::ghostscriptMembersEnded(const ProcessEnd& end) const {
  const std::size_t count = members_.size();
  std::vector<MemberEnd> results(count, MemberEnd::RunAlone);
  const bool exitedWell = end.kind == ProcessEndKind::Exited && end.exitCode == 0;
  bool interruptedOne = false;
  for (std::size_t i = 0; i < count; ++i) {
    // A document has ended when the next one has begun: only the code
    // that runs it can print the next one's mark.
    const bool ended = begun_[i] && (i + 1 < count ? begun_[i + 1] : allEnded_ && exitedWell);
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

std::vector<MemberEnd> GroupOutput::mogrifyMembersEnded(const ProcessEnd& end) const {
  const std::size_t count = members_.size();
  std::vector<MemberEnd> results(count, MemberEnd::RunAlone);
  if (end.kind == ProcessEndKind::Interrupted) {
    // mogrify converts the files in turn: the last one it had read (the
    // first when it had read none) was being converted, and every one
    // before it was written whole.
    const std::size_t current = lastRead_ == 0 ? 0 : lastRead_ - 1;
    for (std::size_t i = 0; i < count; ++i) {
      results[i] = i == current ? MemberEnd::Interrupted
                   : i < current && !named_[i] && outputsComplete(*members_[i])
                       ? MemberEnd::Completed
                       : MemberEnd::NotReached;
    }
    return results;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (end.kind == ProcessEndKind::Exited && !named_[i] && outputsComplete(*members_[i])) {
      results[i] = MemberEnd::Completed;
    }
  }
  return results;
}

bool keepOwnOutputs(const PreparedConversion& member, const MemberKeys* keys, OrderedOutput& output,
                    OutputBlock* block) {
  const OutputSet& outputs = member.outputs;
  // What the converter wrote its outputs as.
  const OutputSet written = keys != nullptr ? outputs.withBaseName(keys->pagesBase) : outputs;
  std::vector<std::string> pages;
  std::vector<std::string> others;
  std::string whole;
  for (const std::string& name : temporaryDirectoryEntries(member.temporaryDirectory)) {
    if (keys != nullptr && name == keys->inputLink) {
      hostRemoveFile(outputs.path(name));
    } else if (written.isNumberedName(name)) {
      pages.push_back(name);
    } else if (whole.empty() && name == written.plainName()) {
      whole = name;
    } else {
      others.push_back(name);
    }
  }
  for (const std::string& name : others) {
    if (hostRemoveFile(outputs.path(name))) {
      output.printTo(block, "Removed %s, which the conversion of %s does not write!\n",
                     outputs.path(name).c_str(), member.inputPath.c_str());
    } else {
      output.printTo(block,
                     "Warning: Cannot remove %s, which the conversion of %s does not "
                     "write!\n",
                     outputs.path(name).c_str(), member.inputPath.c_str());
    }
  }
  // A name that cannot be given is said, and the member runs again alone.
  bool renamed = true;
  auto rename = [&](const std::string& from, const std::string& to) {
    if (hostRenameFile(outputs.path(from), outputs.path(to))) return;
    output.printTo(block, "Warning: Cannot rename %s to %s!\n", outputs.path(from).c_str(),
                   outputs.path(to).c_str());
    renamed = false;
  };
  if (!whole.empty() && whole != outputs.plainName()) rename(whole, outputs.plainName());
  std::sort(pages.begin(), pages.end(), [&written](const std::string& a, const std::string& b) {
    return written.numberOf(a) < written.numberOf(b);
  });
  if (keys == nullptr || outputs.naming() != OutputNaming::Pages) {
    for (const std::string& name : pages) {
      const std::string own = outputs.counterpart(written, name);
      if (own != name) rename(name, own);
    }
    return others.empty() && renamed;
  }
  // Ghostscript numbers pages on across the documents of a process: the
  // pages take their own numbers, in order.
  int number = outputs.firstNumber();
  for (const std::string& name : pages) rename(name, outputs.numberedName(number++));
  return others.empty() && renamed;
}
