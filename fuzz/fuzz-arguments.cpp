// SPDX-License-Identifier: Apache-2.0
// The argument loop and path splitting on arbitrary argument vectors.
//
// The input is cut at its zero bytes into the arguments (the program's own
// name excluded). They go through readArguments and then, as program entry
// does once its limits are met, through splitFileSpec for the input and the
// output specification. Aborts when:
// - passThroughOptions is longer than kFieldCapacity;
// - passThroughOptions is not empty and does not start with a blank, or its
//   pieces are not separated by single blanks, or it leaves a double quote
//   open (a piece in quotes, with blanks inside, is one piece);
// - the converter, splitting the options as a command line, would not get
//   exactly one argument per piece, each a whole argument as typed, in the
//   order typed;
// - the options, in a command as the builder composes it and made ready for
//   cmd.exe as the Windows build does (carets where cmd's own quote state
//   leaves a character it acts on), would let cmd act on one of
//   & | < > ( ), or would not reach the converter as the typed arguments
//   followed by the two paths;
// - a reported overflow names an argument that would have fitted;
// - splitFileSpec gives a directory text that is not empty and does not
//   end with one of kDirSeparators, or parts that do not put the specification
//   back together (directory + base name + "." + type when the name part
//   holds a dot), or a type that was given by option and got replaced.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/argument-loop.h"
#include "core/conversion-settings.h"
#include "core/path-naming.h"
#include "host/command-words.h"
#include "host/platform.h"
#include "support/interpreter-passes-on.h"

namespace {

void require(bool condition, const char* what, const std::string& text) {
  if (condition) return;
  std::fprintf(stderr, "%s: [%s]\n", what, text.c_str());
  std::abort();
}

std::vector<std::string> decodeArguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  if (size == 0) return args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  return args;
}

// Whether options has the form " piece piece ...": each piece begins after
// exactly one blank, outside double quotes, and the quotes are balanced at
// the end, so that the command line goes on unharmed after the options.
// Quotes are counted as a command line is split: a double quote after an
// odd run of backslashes is a literal one. *pieces gets the number of
// pieces.
bool wellFormed(const std::string& options, std::size_t* pieces) {
  *pieces = 0;
  bool quoted = false;
  bool afterSeparator = false;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const char c = options[i];
    if (c == '\\') {
      // Before a double quote, an even run of backslashes leaves the quote
      // to group and an odd run makes it a literal one.
      std::size_t end = options.find_first_not_of('\\', i);
      if (end == std::string::npos) end = options.size();
      if (end < options.size() && options[end] == '"') {
        if ((end - i) % 2 == 0) quoted = !quoted;
        i = end;
      } else {
        i = end - 1;
      }
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (c != ' ' || afterSeparator) return false;
      ++*pieces;
      afterSeparator = true;
      continue;
    }
    if (*pieces == 0) return false;
    afterSeparator = false;
  }
  return !quoted && !afterSeparator;
}

void checkPassThrough(const std::vector<std::string>& args, const ConversionSettings& settings,
                      const CommandLine& commandLine) {
  const std::string& options = settings.passThroughOptions;
  require(options.size() <= kFieldCapacity, "passThroughOptions beyond its capacity", options);

  std::size_t pieces = 0;
  require(wellFormed(options, &pieces),
          "passThroughOptions is not pieces after single blanks, with quotes balanced", options);
  // The converter gets one argument per piece, each one of the arguments
  // typed, in their order.
  const std::vector<std::string> words = splitCommandWords(options);
  require(words.size() == pieces, "a piece of passThroughOptions is not one argument", options);
  std::size_t next = 0;
  for (const std::string& word : words) {
    while (next < args.size() && args[next] != word) ++next;
    require(next < args.size(), "the converter would get an argument that was not typed", word);
    ++next;
  }

  // Through cmd.exe, in a command like the builder's, with paths holding
  // what cmd acts on after them.
  const std::string command = "\"convert.exe" + options + " \"a & b|c.jpg\" \"(d)>e^f.png\"\"";
  std::string passedOn;
  require(interpreterPassesOn(caretEscapedForInterpreter(command), &passedOn),
          "cmd would act on a character of the command", command);
  require(passedOn == stripOuterQuotes(command), "cmd would change the command", command);
  std::vector<std::string> expected = {"convert.exe"};
  expected.insert(expected.end(), words.begin(), words.end());
  expected.insert(expected.end(), {"a & b|c.jpg", "(d)>e^f.png"});
  require(splitCommandWords(passedOn) == expected,
          "the converter would not get the typed arguments and the paths", command);

  // The overflow line names an argument that did not fit.
  if (commandLine.overflowError.empty()) return;
  bool named = false;
  for (const std::string& arg : args) {
    const std::string tail = arg + "!\n";
    std::string grown = options;
    if (commandLine.overflowError.size() >= tail.size() &&
        commandLine.overflowError.compare(commandLine.overflowError.size() - tail.size(),
                                          tail.size(), tail) == 0 &&
        !appendPassThrough(arg, &grown)) {
      named = true;
      break;
    }
  }
  require(named, "the overflow line names no argument that was too long",
          commandLine.overflowError);
}

// splitFileSpec with the checks on its parts.
void checkedSplit(const std::string& spec, std::string* directory, std::string* baseName,
                  std::string* type) {
  const std::string typeBefore = *type;
  splitFileSpec(spec, directory, baseName, type);
  require(directory->empty() ||
              std::string(kDirSeparators).find(directory->back()) != std::string::npos,
          "directory text without a separator at its end", *directory);
  require(spec.compare(0, directory->size(), *directory) == 0,
          "directory text is not the start of the specification", spec);
  const std::string name = spec.substr(directory->size());
  require(name.find_first_of(kDirSeparators) == std::string::npos,
          "name part holds a separator: the directory was cut short", spec);
  require(baseName->size() <= kPathCapacity && directory->size() <= kPathCapacity,
          "part of a specification longer than the path limit", spec);

  if (name.find('.') == std::string::npos) {
    require(*baseName == name, "base name of a name without dot is not the name", spec);
    require(*type == typeBefore, "type changed by a name without dot", spec);
    return;
  }
  const std::string stem = *directory + *baseName + ".";
  require(spec.compare(0, stem.size(), stem) == 0, "base name is not the name up to a dot", spec);
  const std::string extension = spec.substr(stem.size());
  require(extension.find('.') == std::string::npos, "the name was not cut at its last dot", spec);
  if (typeBefore.empty()) {
    require(*type == extension, "type is not the extension", spec);
  } else {
    require(*type == typeBefore, "type given by option was replaced", spec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = decodeArguments(data, size);
  ConversionSettings settings;
  CommandLine commandLine;
  readArguments(args, settings, &commandLine);
  checkPassThrough(args, settings, commandLine);

  // Program entry stops here, or for texts beyond their limits, before it
  // splits anything.
  if (commandLine.about || commandLine.inputSpec.empty() || !commandLine.overflowError.empty() ||
      commandLine.inputSpec.size() > kPathCapacity ||
      commandLine.outputSpec.size() > kPathCapacity ||
      settings.converterFileName.size() > kFieldCapacity) {
    return 0;
  }
  std::string inputDirectory;
  std::string outputDirectory;
  std::string inputBaseName;
  std::string outputBaseName;
  checkedSplit(commandLine.inputSpec, &inputDirectory, &inputBaseName, &settings.inputType);
  if (settings.inputType.empty() || settings.inputType.size() > kTypeCapacity) return 0;
  checkedSplit(commandLine.outputSpec, &outputDirectory, &outputBaseName, &settings.outputType);
  return 0;
}
