// SPDX-License-Identifier: Apache-2.0
#include "jobs/conversion-group.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ascii-case.h"
#include "core/ghostscript-device.h"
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
  const ConversionSettings& settings = plan.settings;
  GhostscriptGroup group;
  group.head = "\"" + plan.engine.command + " -q -dSAFER -dBATCH -dNOPAUSE";
  if (equalsIgnoringCase(settings.inputType, "eps") ||
      equalsIgnoringCase(settings.inputType, "epi")) {
    group.head += " -dEPSCrop";
  }
  group.head += settings.passThroughOptions;
  // Grouped runs write raster types only, each of which has a device.
  const char* device = ghostscriptDeviceFor(settings.outputType);
  group.head +=
      " -sDEVICE=" +
      (plan.engine.ghostscriptDevice.empty() ? std::string(device) : plan.engine.ghostscriptDevice);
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
  if (number > 1)
    fits = fits && addCode(&group->code, std::to_string(number - 1) + " (ended) BrovantaMark");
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

bool hasWord(const std::string& options, const char* word) {
  const std::string lower = asciiLowerCopy(options + " ");
  return lower.find(std::string(" ") + word + " ") != std::string::npos ||
         lower.find(std::string(" \"") + word + "\" ") != std::string::npos;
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

std::string mogrifyMember(const RunPlan& plan, const PreparedConversion& member) {
  std::string directory = member.temporaryDirectory;
  if (!directory.empty() && directory.back() == kDirSeparator) directory.pop_back();
  std::string words = " -path \"" + directory + "\"";
  if (hasWord(plan.settings.passThroughOptions, "-thumbnail")) words += thumbnailTime(member);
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

// The marks of a Ghostscript group in one stream: which members ended
// and which failed, and what was printed for each.
struct Marks {
  std::vector<bool> ended;
  std::vector<bool> failed;
  std::vector<std::string> printed;
};

Marks readMarks(const std::string& text, const std::string& token, std::size_t members) {
  Marks marks;
  marks.ended.assign(members, false);
  marks.failed.assign(members, false);
  marks.printed.assign(members, std::string());
  const std::string start = "[" + token + " ";
  std::size_t current = 0;  // the member being printed for
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(start, from);
    const std::size_t close = at == std::string::npos ? at : text.find("]\n", at);
    if (close == std::string::npos) break;
    marks.printed[std::min(current, members - 1)] += text.substr(from, at - from);
    from = close + 2;
    const std::string mark = text.substr(at + start.size(), close - at - start.size());
    const std::size_t blank = mark.find(' ');
    if (blank == std::string::npos) continue;
    std::size_t number = 0;
    for (char c : mark.substr(blank + 1)) {
      if (!isAsciiDigit(c) || number > members) {
        number = 0;
        break;
      }
      number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number == 0 || number > members) continue;
    if (mark.compare(0, blank, "ended") == 0) {
      marks.ended[number - 1] = true;
      current = number;
    } else if (mark.compare(0, blank, "failed") == 0) {
      marks.failed[number - 1] = true;
    }
  }
  marks.printed[std::min(current, members - 1)] += text.substr(from);
  return marks;
}

std::vector<MemberResult> settleGhostscript(const std::vector<const PreparedConversion*>& members,
                                            const std::string& token, const ProcessEnd& end,
                                            const std::string& out, const std::string& err) {
  const std::size_t count = members.size();
  const Marks marks = readMarks(out, token, count);
  const Marks errorMarks = readMarks(err, token, count);
  std::vector<MemberResult> results(count);
  bool interruptedOne = false;
  for (std::size_t i = 0; i < count; ++i) {
    MemberResult& result = results[i];
    result.out = marks.printed[i];
    result.err = errorMarks.printed[i];
    const bool exitedWell = end.kind == ProcessEndKind::Exited && end.exitCode == 0;
    if (marks.failed[i]) {
      result.end = MemberEnd::RunAlone;
    } else if (marks.ended[i] && (i + 1 < count || exitedWell)) {
      result.end = MemberEnd::Completed;
    } else if (end.kind == ProcessEndKind::Interrupted) {
      result.end = interruptedOne ? MemberEnd::NotReached : MemberEnd::Interrupted;
      interruptedOne = true;
    } else {
      result.end = MemberEnd::RunAlone;
    }
  }
  return results;
}

// ImageMagick names the file a message is about in quotes.
bool names(const std::string& line, const std::string& path) {
  return line.find("`" + path + "'") != std::string::npos ||
         line.find("'" + path + "'") != std::string::npos;
}

std::vector<MemberResult> settleMogrify(const std::vector<const PreparedConversion*>& members,
                                        const ProcessEnd& end, const std::string& out,
                                        const std::string& err) {
  const std::size_t count = members.size();
  std::vector<MemberResult> results(count);
  if (end.kind == ProcessEndKind::Interrupted) {
    // mogrify converts the files in turn: the last one with something
    // written was being converted.
    std::size_t frontier = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!temporaryDirectoryEntries(members[i]->temporaryDirectory).empty()) frontier = i;
    }
    for (std::size_t i = 0; i < count; ++i) {
      results[i].end = i == frontier                                  ? MemberEnd::Interrupted
                       : i < frontier && outputsComplete(*members[i]) ? MemberEnd::Completed
                                                                      : MemberEnd::NotReached;
    }
    return results;
  }
  // Each line goes to the first member it names, else to the first one.
  std::vector<bool> named(count, false);
  auto attribute = [&](const std::string& text, std::string MemberResult::*stream) {
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t lineEnd = text.find('\n', from);
      lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
      const std::string line = text.substr(from, lineEnd - from);
      std::size_t owner = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (names(line, members[i]->inputPath)) {
          owner = i;
          named[i] = true;
          break;
        }
      }
      results[owner].*stream += line;
      from = lineEnd;
    }
  };
  attribute(out, &MemberResult::out);
  attribute(err, &MemberResult::err);
  for (std::size_t i = 0; i < count; ++i) {
    const bool well =
        end.kind == ProcessEndKind::Exited && !named[i] && outputsComplete(*members[i]);
    results[i].end = well ? MemberEnd::Completed : MemberEnd::RunAlone;
  }
  return results;
}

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
  std::string text = "\"" + plan.engine.mogrifyCommand + trim + plan.settings.passThroughOptions +
                     " -format \"" + plan.settings.outputType + "\"";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string longer = text + mogrifyMember(plan, *members[i]);
    const std::string runnableText = runnable(longer + "\"");
    if (runnableText.empty()) break;
    text = longer;
    command.text = runnableText;
    command.count = i + 1;
  }
  return command;
}

std::vector<MemberResult> settleGroup(GroupKind kind,
                                      const std::vector<const PreparedConversion*>& members,
                                      const std::string& token, const ProcessEnd& end,
                                      const std::string& out, const std::string& err) {
  if (end.kind == ProcessEndKind::NotStarted) {
    return std::vector<MemberResult>(members.size());  // each runs alone
  }
  if (kind == GroupKind::Ghostscript) return settleGhostscript(members, token, end, out, err);
  return settleMogrify(members, end, out, err);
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

void emptyTemporaryDirectory(const PreparedConversion& member) {
  for (const std::string& name : temporaryDirectoryEntries(member.temporaryDirectory)) {
    hostRemoveFile(member.temporaryDirectory + name);
  }
}
