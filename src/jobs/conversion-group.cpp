// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-group.h"

#include <algorithm>
#include <cstdio>
#include <string>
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
// encapsulated, under a save and restore of its own with its errors
// caught, after pointing the device at its own outputs. What each
// document may read and write is its own input and temporary directory.
// A mark after each document says whether it ended or failed:
// "[TOKEN ended N]" or "[TOKEN failed N]" and a line end, on standard
// output and standard error alike. A document's "ended" comes once the
// device has moved on to the next file, which closes its last page.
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

GhostscriptGroup ghostscriptHead(const RunPlan& plan, const std::string& token) {
  GhostscriptGroup group;
  // Grouped runs write raster types only, each of which has a device.
  group.head = "\"" + plan.engine.command + ghostscriptSwitches(plan);
  addCode(&group.code,
          "/BrovantaGroup 1 dict def /BrovantaSay { dup print flush (%stderr) (w) file dup 3 -1 "
          "roll writestring flushfile } bind def");
  // n word BrovantaMark: prints the mark.
  addCode(&group.code, "/BrovantaMark { (" + ("[" + token) +
                           " ) BrovantaSay BrovantaSay ( ) BrovantaSay 20 string cvs BrovantaSay "
                           "(]\\n) BrovantaSay } bind def");
  return group;
}

// Adds member number (from 1) to group; false when its paths cannot be
// had or make code that Ghostscript would refuse.
bool addGhostscriptMember(GhostscriptGroup* group, const PreparedConversion& member,
                          std::size_t number) {
  std::string input;
  const std::string directory = absoluteDirectory(member.temporaryDirectory);
  if (directory.empty() || !hostAbsolutePath(member.inputPath, &input)) return false;
  const std::string outputFile =
      ghostscriptPath(member.outputs.inDirectory(directory).ghostscriptOutputFile());
  group->permissions += " \"--permit-file-read=" + ghostscriptPath(input) + "\"";
  group->permissions += " \"--permit-file-write=" + ghostscriptPath(directory) + "\"";
  const std::string n = std::to_string(number);
  bool fits =
      addCode(&group->code, "<< /OutputFile " + postScriptString(outputFile) + " >> setpagedevice");
  if (number > 1) {
    fits = fits && addCode(&group->code, std::to_string(number - 1) + " (ended) BrovantaMark");
  }
  return fits &&
         addCode(&group->code,
                 "BrovantaGroup /s save put { " + postScriptString(ghostscriptPath(input)) +
                     " run } stopped { " + n +
                     " (failed) BrovantaMark $error /newerror false put } if clear cleardictstack "
                     "BrovantaGroup /s get restore");
}

std::string ghostscriptCommandText(const GhostscriptGroup& group, std::size_t count) {
  return group.head + group.permissions + " -c" + group.code + " \"" + std::to_string(count) +
         " (ended) BrovantaMark\"\"";
}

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

// Text without a mark or a line end is handed on once it is this long.
constexpr std::size_t kLongestHeld = 64 * 1024;

}  // namespace

GroupCommand composeGroupCommand(const RunPlan& plan, GroupKind kind,
                                 const std::vector<const PreparedConversion*>& members,
                                 const std::string& token) {
  GroupCommand command;
  if (kind == GroupKind::Ghostscript) {
    GhostscriptGroup group = ghostscriptHead(plan, token);
    for (std::size_t i = 0; i < members.size(); ++i) {
      GhostscriptGroup longer = group;
      if (!addGhostscriptMember(&longer, *members[i], i + 1)) break;
      const std::string text = runnable(ghostscriptCommandText(longer, i + 1));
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
                         std::string token)
    : kind_(kind),
      members_(members),
      markStart_("[" + token + " "),
      ended_(members.size(), false),
      failed_(members.size(), false),
      named_(members.size(), false) {}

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

void GroupOutput::feedMarks(OutputStream stream, StreamState& state, bool last, const Take& take) {
  const std::size_t count = members_.size();
  auto handOn = [&](std::size_t size) {
    if (size == 0) return;
    take(std::min(state.current, count - 1), stream, state.held.substr(0, size));
    state.held.erase(0, size);
  };
  for (;;) {
    const std::size_t at = state.held.find(markStart_);
    if (at == std::string::npos) {
      // The end may be the start of a mark.
      const std::size_t keep = last ? 0 : std::min(state.held.size(), markStart_.size() - 1);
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
    const std::string mark = state.held.substr(markStart_.size(), close - markStart_.size());
    state.held.erase(0, end);
    const std::size_t blank = mark.find(' ');
    if (blank == std::string::npos) continue;
    std::size_t number = 0;
    for (char c : mark.substr(blank + 1)) {
      if (!isAsciiDigit(c) || number > count) {
        number = 0;
        break;
      }
      number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number == 0 || number > count || stream != OutputStream::Standard) {
      // Standard error carries the same marks, for its own split only.
      if (number > 0 && number <= count && mark.compare(0, blank, "ended") == 0) {
        state.current = number;
      }
      continue;
    }
    if (mark.compare(0, blank, "ended") == 0) {
      ended_[number - 1] = true;
      state.current = number;
    } else if (mark.compare(0, blank, "failed") == 0) {
      failed_[number - 1] = true;
    }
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
    bool ours = false;
    for (std::size_t i = 0; i < members_.size() && !ours; ++i) {
      const VerboseLine verbose = verboseLineOf(line, members_[i]->inputPath);
      if (verbose != VerboseLine::None) {
        // The longest input path that begins the line is the one it names.
        std::size_t owner = i;
        for (std::size_t j = i + 1; j < members_.size(); ++j) {
          if (members_[j]->inputPath.size() > members_[owner]->inputPath.size() &&
              verboseLineOf(line, members_[j]->inputPath) != VerboseLine::None) {
            owner = j;
          }
        }
        if (verboseLineOf(line, members_[owner]->inputPath) == VerboseLine::Read) {
          lastRead_ = std::max(lastRead_, owner + 1);
        }
        ours = true;
      } else if (names(line, members_[i]->inputPath)) {
        named_[i] = true;
        ours = true;
      }
    }
    if (!ours) take(0, stream, line);
  }
}

std::vector<MemberEnd> GroupOutput::settle(const ProcessEnd& end) const {
  if (end.kind == ProcessEndKind::NotStarted) {
    return std::vector<MemberEnd>(members_.size(), MemberEnd::RunAlone);
  }
  return kind_ == GroupKind::Ghostscript ? settleGhostscript(end) : settleMogrify(end);
}

std::vector<MemberEnd> GroupOutput::settleGhostscript(const ProcessEnd& end) const {
  const std::size_t count = members_.size();
  std::vector<MemberEnd> results(count, MemberEnd::RunAlone);
  const bool exitedWell = end.kind == ProcessEndKind::Exited && end.exitCode == 0;
  bool interruptedOne = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (failed_[i]) continue;
    if (ended_[i] && (i + 1 < count || exitedWell)) {
      results[i] = MemberEnd::Completed;
    } else if (end.kind == ProcessEndKind::Interrupted) {
      results[i] = interruptedOne ? MemberEnd::NotReached : MemberEnd::Interrupted;
      interruptedOne = true;
    }
  }
  return results;
}

std::vector<MemberEnd> GroupOutput::settleMogrify(const ProcessEnd& end) const {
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

void renumberGroupedPages(const PreparedConversion& member) {
  const OutputSet& outputs = member.outputs;
  if (outputs.naming() != OutputNaming::Pages) return;
  std::vector<std::string> pages;
  for (const std::string& name : temporaryDirectoryEntries(member.temporaryDirectory)) {
    if (outputs.isNumberedName(name)) pages.push_back(name);
  }
  std::sort(pages.begin(), pages.end(), [&outputs](const std::string& a, const std::string& b) {
    return outputs.numberOf(a) < outputs.numberOf(b);
  });
  // Each page goes to a number no greater than its own, in ascending
  // order, so no page is renamed onto one not yet renamed.
  int number = outputs.firstNumber();
  for (const std::string& name : pages) {
    const std::string wanted = outputs.numberedName(number++);
    if (name != wanted) hostRenameFile(outputs.path(name), outputs.path(wanted));
  }
}
