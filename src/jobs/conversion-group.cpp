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
#include "jobs/conversion-recipe.h"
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
// later document runs after it.
//
// Before any document runs, every member's input is opened through a
// link of a random name in its own temporary directory, and the link is
// removed: while documents run, no input is there to be listed or read,
// and each open file is kept under a random key that only its member's
// code names. Where a link cannot be removed (a system that keeps the
// names of open files), the process ends before the first document, and
// every member runs alone.
//
// What restore leaves behind is set back before each document, as a new
// process starts: the random seed, the files of %ram%, the system
// parameters, and the glyph cache, which keeps glyphs by a font's
// UniqueID past the font's end. A mark with the member's own key and the
// page count so far comes before each document, once the device has moved
// on to its file (which closes the previous document's last page), and
// another with the group's last key after the last document: the pages
// Ghostscript numbers between two marks are the document's own.
struct GhostscriptGroup {
  std::string head;  // the converter, its switches and the device
  std::string permissions;
  std::string opening;  // the arguments of -c that open the inputs
  std::string code;     // the arguments of -c that run the documents
};

// Adds one argument of code; false when Ghostscript would refuse it.
bool addCode(std::string* code, const std::string& argument) {
  if (argument.size() > kLongestCodeArgument) return false;
  *code += " \"" + argument + "\"";
  return true;
}

// The mark a group prints for key when its document failed, as a
// PostScript string.
std::string failedMarkCode(const std::string& key) { return "([brovanta " + key + " failed]\\n)"; }

GhostscriptGroup ghostscriptHead(const ConversionRecipe& recipe) {
  GhostscriptGroup group;
  group.head = ghostscriptGroupHead(recipe);
  // text BrovantaSay: prints text on standard output and standard error.
  // name BrovantaOp: the operator, or the procedure and exec.
  addCode(&group.opening,
          "/BrovantaSay { dup print flush (%stderr) (w) file dup 3 -1 roll writestring flushfile "
          "} bind executeonly def /BrovantaOp { load dup type /operatortype ne { /exec load } if "
          "} bind executeonly def");
  // key path BrovantaOpen: opens path, removes it, keeps the file for key;
  // key BrovantaTake file: gives it, once.
  addCode(&group.opening,
          "/BrovantaFiles 64 dict def /BrovantaOpen { { dup (r) file exch deletefile } stopped { "
          "//quit exec } if //BrovantaFiles 3 1 roll put } bind executeonly def /BrovantaTake { "
          "//BrovantaFiles exch 2 copy get 3 1 roll undef } bind executeonly def currentdict "
          "/BrovantaFiles undef");
  // BrovantaReset: the seed, %ram%, the system parameters and the glyph
  // cache as the process started (an empty cache holds no glyph).
  addCode(&group.opening,
          "/BrovantaReset [ rrand /srand load { [ (\\045ram\\045*) { dup length string copy } 1024 "
          "string "
          "filenameforall ] { deletefile } forall } /exec load << /MaxFontCache 0 >> "
          "/setsystemparams load currentsystemparams /setsystemparams load ] cvx executeonly def");
  // key BrovantaBegin: sets back what restore leaves, then prints the
  // mark of key with the pages written so far.
  addCode(&group.opening,
          "/BrovantaBegin { { //BrovantaReset exec } stopped { //quit exec } if ([brovanta ) "
          "//BrovantaSay exec //BrovantaSay exec ( ) //BrovantaSay exec currentpagedevice "
          "/PageCount get 20 string cvs //BrovantaSay exec (]\\n) //BrovantaSay exec } bind "
          "executeonly def");
  // ... keys failed BrovantaAfter: the document's stacks cleared, its
  // save restored once (a second time ends the process), its failure
  // printed.
  addCode(&group.opening,
          "/BrovantaAfter { false setglobal 2 array astore count 1 sub { exch pop } repeat "
          "cleardictstack aload pop exch dup /done known { //quit exec } if dup /r get exec dup "
          "/done true put vmstatus pop pop 0 ne { //quit exec } if exch { /f get //BrovantaSay "
          "exec } { pop } ifelse } bind executeonly def");
  // input failure BrovantaRun: runs input under a save, with its errors
  // caught; the save lives only in procedures no document can read.
  addCode(&group.opening,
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
  // The input's link is read and removed before any document runs.
  group->permissions += " \"--permit-file-read=" + input + "\"";
  group->permissions += " \"--permit-file-control=" + input + "\"";
  group->permissions += " \"--permit-file-write=" + permission + "\"";
  group->permissions += " \"--permit-file-control=" + permission + "\"";
  return addCode(&group->opening,
                 "(" + keys.inputKey + ") " + postScriptString(input) + " BrovantaOpen") &&
         addCode(&group->code,
                 "<< /OutputFile " + postScriptString(outputFile) + " >> setpagedevice") &&
         addCode(&group->code, "(" + keys.mark + ") BrovantaBegin (" + keys.inputKey +
                                   ") BrovantaTake " + failedMarkCode(keys.mark) + " BrovantaRun");
}

std::string ghostscriptCommandText(const GhostscriptGroup& group, const GroupKeys& keys) {
  return group.head + group.permissions + " -c" + group.opening + group.code + " \"(" +
         keys.endMark + ") BrovantaBegin\"\"";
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
  const RunnableCommand command = runnableCommand(text);
  return command.runs ? command.text : std::string();
}

}  // namespace

GroupKeys makeGroupKeys(std::size_t count) {
  std::random_device source;
  GroupKeys keys;
  for (std::size_t i = 0; i < count; ++i) {
    MemberKeys member;
    member.mark = randomLetters(source, kKeyLetters);
    member.pagesBase = randomLetters(source, kKeyLetters);
    member.inputLink = randomLetters(source, kKeyLetters);
    member.inputKey = randomLetters(source, kKeyLetters);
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
  const ConversionRecipe recipe = recipeOf(plan);
  if (kind == GroupKind::Ghostscript) {
    GhostscriptGroup group = ghostscriptHead(recipe);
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
  std::string text = mogrifyGroupHead(recipe);
  const std::vector<std::string>& options = recipe.handedOnWords;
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

bool keepOwnOutputs(const PreparedConversion& member, const MemberKeys* keys,
                    const WrittenPages* written, OrderedOutput& output, OutputBlock* block) {
  const OutputSet& outputs = member.outputs;
  // What the converter wrote its outputs as.
  const OutputSet writtenAs = keys != nullptr ? outputs.withBaseName(keys->pagesBase) : outputs;
  // Ghostscript's pages are those its marks put in the document's turn;
  // any other number is a file the document wrote itself.
  auto ownPage = [&](const std::string& name) {
    if (written == nullptr) return true;
    const long long number = writtenAs.numberOf(name);
    return number >= written->first && number <= written->last;
  };
  // Through the directory as it was made, whatever is at its path now.
  OpenDirectory* held = member.temporaryHeld.get();
  std::vector<std::string> pages;
  std::vector<std::string> others;
  std::string whole;
  for (const std::string& name : temporaryDirectoryEntries(held)) {
    if (keys != nullptr && name == keys->inputLink) {
      hostRemoveFileIn(held, name);
    } else if (writtenAs.isNumberedName(name) && ownPage(name)) {
      pages.push_back(name);
    } else if (whole.empty() && name == writtenAs.plainName()) {
      whole = name;
    } else {
      others.push_back(name);
    }
  }
  for (const std::string& name : others) {
    if (hostRemoveFileIn(held, name)) {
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
    // Inside its own directory a name of its own is replaced.
    if (hostEntryFactsIn(held, to).type == EntryType::RegularFile) hostRemoveFileIn(held, to);
    if (hostMoveEntry(held, from, held, to)) return;
    output.printTo(block, "Warning: Cannot rename %s to %s!\n", outputs.path(from).c_str(),
                   outputs.path(to).c_str());
    renamed = false;
  };
  if (!whole.empty() && whole != outputs.plainName()) rename(whole, outputs.plainName());
  std::sort(pages.begin(), pages.end(), [&writtenAs](const std::string& a, const std::string& b) {
    return writtenAs.numberOf(a) < writtenAs.numberOf(b);
  });
  if (keys == nullptr || outputs.naming() != OutputNaming::Pages) {
    for (const std::string& name : pages) {
      const std::string own = outputs.counterpart(writtenAs, name);
      if (own != name) rename(name, own);
    }
    return others.empty() && renamed;
  }
  // Ghostscript numbers pages on across the documents of a process: the
  // pages take their own numbers, in order.
  int number = outputs.firstNumber();
  for (const std::string& name : pages) rename(name, outputs.numberedName(number++));
  if (!others.empty() || !renamed) return false;
  // A document that wrote no page, or not each page of its turn, or
  // another count than its own, is run alone to its own outcome.
  const long long count = static_cast<long long>(pages.size());
  return written != nullptr && count > 0 && count == written->last - written->first + 1 &&
         (outputs.declaredPages() == 0 || count == outputs.declaredPages());
}
