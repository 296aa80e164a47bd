// SPDX-License-Identifier: Apache-2.0
// -group with the real Ghostscript and ImageMagick, end to end. A grouped
// run is held against the same run one file at a time: the same files
// with the same bytes, the same report records but for the command, and
// the same lines, with each file that its group finished shown by its
// "Grouped" line in place of its command. A file that fails in its group
// fails on its own, a stop request ends a group after the documents it
// finished, and earlier outputs are replaced as a one-file run replaces
// them.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/json-text.h"
#include "support/real-converters.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGhostscript = "Ghostscript";
constexpr const char* kMogrify = "ImageMagick mogrify";
// Without it ImageMagick writes the time of the run into every PNG.
constexpr const char* kPngWithoutTimes = "png:exclude-chunks=date,time";

// One input of a batch: its name in in/ and its bytes.
struct Input {
  std::string name;
  std::string bytes;
};

std::string example(const std::string& relative) {
  return readFile((examplesDir() / relative).string());
}

// A one-page PostScript file that stops at a name nothing defines.
const std::string kUndefinedName =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n0 0 moveto nosuchname\nshowpage\n";

// A one-page PostScript file that keeps Ghostscript busy for 30 seconds,
// once it has said so on standard error.
const std::string kSlowDocument =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
    "(%stderr) (w) file dup (slow document begun\\n) writestring flushfile\n"
    "realtime 30000 add { realtime 1 index ge { exit } if } loop pop\n"
    "0.5 setgray 0 0 50 50 rectfill showpage\n";

// An EPS file whose bounding box goes from (x0, y0) to (x1, y1), with a
// square at its lower left corner.
std::string eps(int x0, int y0, int x1, int y1) {
  const std::string corner = std::to_string(x0) + " " + std::to_string(y0);
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + corner + " " + std::to_string(x1) + " " +
         std::to_string(y1) + "\n%%EndComments\n0.3 setgray " + corner +
         " 10 10 rectfill showpage\n%%EOF\n";
}

// A binary PPM of width x height whose pixels vary with their place and
// with seed.
std::string ppm(int width, int height, int seed) {
  std::string image = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image += static_cast<char>((x * 37 + seed) & 0xff);
      image += static_cast<char>((y * 53 + seed * 3) & 0xff);
      image += static_cast<char>(((x ^ y) * 11) & 0xff);
    }
  }
  return image;
}

// A GIF of width x height, one frame of each colour, as ImageMagick
// makes it.
std::string gif(int width, int height, const std::vector<std::string>& colours) {
  TempDir dir;
  std::vector<std::string> args = {"-size", std::to_string(width) + "x" + std::to_string(height)};
  for (const std::string& colour : colours) args.push_back("xc:" + colour);
  args.push_back("frames.gif");
  const RunResult made = runProgram(std::string(kSystemBin) + "/convert", args, dir.path(),
                                    {std::string("PATH=") + kSystemBin});
  EXPECT_EQ(made.exitStatus, 0) << made.errors;
  return readFile(dir.path() + "/frames.gif");
}

void writeInputs(const Sandbox& sandbox, const std::vector<Input>& inputs) {
  for (const Input& input : inputs) {
    const std::string path = sandbox.at("in/" + input.name);
    makeDirectories(fs::path(path).parent_path().string());
    writeFile(path, input.bytes);
  }
}

// The arguments that convert in/ into out/ with options.
std::vector<std::string> batchArgs(const std::vector<Input>& inputs,
                                   const std::vector<std::string>& options,
                                   const std::string& outputType) {
  const std::string& first = inputs.front().name;
  std::vector<std::string> args = options;
  args.push_back("in/*" + first.substr(first.rfind('.')));
  args.push_back("out/*." + outputType);
  return args;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> split;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) split.push_back(line);
  return split;
}

// What a grouped run prints, from what the same run printed one file at
// a time: each file its group finished is shown by its Grouped line in
// place of its command, and a file that ran again alone (one that failed,
// or one of ranAlone, by input path) by its Grouped line ahead of its
// command.
std::string asGrouped(const std::string& oneByOne, const std::string& converter,
                      const std::set<std::string>& ranAlone) {
  const std::vector<std::string> printed = lines(oneByOne);
  std::string grouped;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const std::string& line = printed[i];
    std::size_t closing = i + 1;
    while (closing < printed.size() && printed[closing].compare(0, 3, "<<<") != 0) ++closing;
    if (line.compare(0, 4, ">>>\"") != 0 || closing == printed.size()) {
      grouped += line + "\n";
      continue;
    }
    // "<<<IN => OUT has ..."
    const std::string& outcome = printed[closing];
    const std::size_t arrow = outcome.find(" => ");
    const std::size_t has = outcome.find(" has ", arrow);
    grouped += ">>>Grouped " + converter + " run: " + outcome.substr(3, has - 3) + "...\n";
    if (outcome.compare(has, std::string::npos, " has been finished.") != 0 ||
        ranAlone.count(outcome.substr(3, arrow - 3)) != 0) {
      grouped += line + "\n";
    }
  }
  return grouped;
}

// The names of a directory with the temporary directories of conversions.
std::vector<std::string> temporaryDirectoriesIn(const std::string& directory) {
  std::vector<std::string> left;
  for (const std::string& name : entries(directory)) {
    if (name.compare(0, 18, ".brovanta-partial-") == 0) left.push_back(name);
  }
  return left;
}

// The files of actual are those of expected, byte for byte.
void expectSameFiles(const std::string& expected, const std::string& actual) {
  EXPECT_EQ(entries(actual), entries(expected));
  for (const std::string& name : entries(expected)) {
    if (!pathExists(actual + "/" + name)) continue;
    EXPECT_TRUE(readFile(actual + "/" + name) == readFile(expected + "/" + name))
        << name << " differs";
  }
}

// The text of a report record's value for name, as JSON writes it.
std::string jsonValue(const std::string& record, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t start = record.find(key);
  if (start == std::string::npos) return std::string();
  std::size_t at = start + key.size();
  int depth = 0;
  for (bool inString = false; at < record.size(); ++at) {
    const char c = record[at];
    if (inString) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) return record.substr(start + key.size(), at + 1 - start - key.size());
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return record.substr(start + key.size(), at + 1 - start - key.size());
    } else if (depth == 0 && (c == ',' || c == '}')) {
      break;
    }
  }
  return record.substr(start + key.size(), at - start - key.size());
}

// A report's records by input, each without the values that no two runs
// share: its time and its command.
std::map<std::string, std::string> recordsByInput(const std::string& report) {
  std::map<std::string, std::string> records;
  for (const std::string& record : lines(report)) {
    records[jsonValue(record, "input")] = record.substr(0, record.find(",\"seconds\":")) + "}";
  }
  return records;
}

// The command that ran each record's input, by input: its group's for a
// file converted in a group, else its own.
std::map<std::string, std::string> commandsByInput(const std::string& report) {
  std::map<std::string, std::string> commands;
  for (const std::string& record : lines(report)) {
    const std::string group = jsonValue(record, "group_command");
    commands[jsonValue(record, "input")] = group.empty() ? jsonValue(record, "command") : group;
  }
  return commands;
}

// Runs args one file at a time with a report and moves out/ to
// one-by-one/.
RunResult runOneByOne(const Sandbox& sandbox, std::vector<std::string> args) {
  args.insert(args.begin(), "-report=one-by-one.json");
  const RunResult result = sandbox.run(args);
  fs::rename(sandbox.at("out"), sandbox.at("one-by-one"));
  return result;
}

// Runs args grouped at jobs places, with a report, into a fresh out/.
RunResult runGrouped(const Sandbox& sandbox, std::vector<std::string> args, int jobs) {
  fs::remove_all(sandbox.at("out"));
  args.insert(args.begin(), {"-group", "-jobs=" + std::to_string(jobs), "-report=grouped.json"});
  return sandbox.run(args);
}

// Checks that the grouped run printed and wrote what the run one file at
// a time did, as grouped runs show it.
void expectAsOneByOne(const Sandbox& sandbox, const RunResult& oneByOne, const RunResult& grouped,
                      const std::string& converter, const std::set<std::string>& ranAlone = {}) {
  EXPECT_EQ(grouped.exitStatus, oneByOne.exitStatus) << grouped.output << grouped.errors;
  EXPECT_EQ(withoutTemporaryDirectories(grouped.output),
            asGrouped(withoutTemporaryDirectories(oneByOne.output), converter, ranAlone));
  EXPECT_EQ(withoutTemporaryDirectories(grouped.errors),
            withoutTemporaryDirectories(oneByOne.errors));
  expectSameFiles(sandbox.at("one-by-one"), sandbox.at("out"));
  EXPECT_EQ(temporaryDirectoriesIn(sandbox.at("out")), std::vector<std::string>());
  EXPECT_EQ(recordsByInput(readFile(sandbox.at("grouped.json"))),
            recordsByInput(readFile(sandbox.at("one-by-one.json"))));
}

// The commands of a grouped run's report by input, after checking that
// each file of alone, which ran alone, has the command echoed for it.
std::map<std::string, std::string> commandsAfterOwnOnes(const Sandbox& sandbox,
                                                        const RunResult& grouped,
                                                        const std::vector<std::string>& alone) {
  std::map<std::string, std::string> commands =
      commandsByInput(readFile(sandbox.at("grouped.json")));
  const std::vector<std::string> printed = lines(grouped.output);
  for (const std::string& input : alone) {
    std::string echoed;  // without ">>>" and "..."
    for (std::size_t i = 0; i + 1 < printed.size(); ++i) {
      if (printed[i].find(" run: " + input + " => ") != std::string::npos) {
        echoed = printed[i + 1].substr(3, printed[i + 1].size() - 6);
      }
    }
    EXPECT_EQ(commands[jsonString(input)], jsonString(echoed)) << input;
  }
  return commands;
}

class GroupedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = whyNoSystemConverters({"gs", "convert", "mogrify"});
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(fs::is_directory(examplesDir())) << "no examples at " << examplesDir();
  }
};

TEST_F(GroupedRuns, WriteTheBytesThatOneFileRunsWrite) {
  const struct {
    const char* why;
    std::vector<Input> inputs;
    std::vector<std::string> options;
    const char* outputType;
    const char* converter;
    const char* written;  // one of the files the run writes
  } cases[] = {
      {"PostScript to PNG: each document's pages numbered from 1",
       {{"a.ps", example("letter.ps")},
        {"b.ps", example("brochure.ps")},
        {"c.ps", postScript(3, 40, 30)},
        {"d.ps", example("letter.ps")}},
       {"-r36"},
       "png",
       kGhostscript,
       "b12.png"},
      {"PDF to PNG",
       {{"a.pdf", example("leaflet.pdf")},
        {"b.pdf", readFile((examplesDir().parent_path() / "tests" / "fixtures" / "page-count" /
                            "object-streams.pdf")
                               .string())},
        {"c.pdf", example("leaflet.pdf")},
        {"d.pdf", example("leaflet.pdf")}},
       {"-r36"},
       "png",
       kGhostscript,
       "b12.png"},
      {"EPS to PNG, each cropped to its own box",
       {{"a.eps", example("logo.eps")},
        {"b.eps", eps(5, 5, 45, 25)},
        {"c.eps", eps(0, 0, 30, 60)},
        {"d.eps", example("logo.eps")}},
       {},
       "png",
       kGhostscript,
       "c.png"},
      {"PostScript to JPEG at 50 dpi",
       {{"a.ps", example("letter.ps")},
        {"b.ps", example("brochure.ps")},
        {"c.ps", postScript(2, 70, 50)},
        {"d.ps", example("letter.ps")}},
       {"-r50"},
       "jpg",
       kGhostscript,
       "b12.jpg"},
      {"raster to JPEG, resized",
       {{"a.ppm", example("raster/pattern.ppm")},
        {"b.ppm", ppm(20, 10, 1)},
        {"c.ppm", ppm(7, 9, 2)},
        {"d.ppm", ppm(30, 30, 3)}},
       {"-resize", "12x12"},
       "jpg",
       kMogrify,
       "d.jpg"},
      {"raster to PNG thumbnails",
       {{"a.ppm", example("raster/pattern.ppm")},
        {"b.ppm", ppm(100, 80, 4)},
        {"c.ppm", ppm(64, 200, 5)},
        {"d.ppm", ppm(90, 90, 6)}},
       {"-thumbnail", "64x64", "-define", kPngWithoutTimes},
       "png",
       kMogrify,
       "b.png"},
      {"GIF to PNG: two frames give two scenes",
       {{"a.gif", gif(6, 4, {"red", "blue"})},
        {"b.gif", gif(5, 5, {"green"})},
        {"c.gif", gif(3, 7, {"yellow", "black"})},
        {"d.gif", gif(4, 4, {"white"})}},
       {"-define", kPngWithoutTimes},
       "png",
       kMogrify,
       "a-1.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    useSystemConverters(sandbox);
    writeInputs(sandbox, c.inputs);
    const std::vector<std::string> args = batchArgs(c.inputs, c.options, c.outputType);
    const RunResult oneByOne = runOneByOne(sandbox, args);
    EXPECT_EQ(oneByOne.exitStatus, 0) << oneByOne.output << oneByOne.errors;
    EXPECT_TRUE(pathExists(sandbox.at("one-by-one/") + c.written)) << c.written;
    // Two places, four files: two groups, shared by the work each file
    // takes, so that a group holds several files.
    const RunResult grouped = runGrouped(sandbox, args, 2);
    expectAsOneByOne(sandbox, oneByOne, grouped, c.converter);
    std::map<std::string, int> members;
    for (const auto& command : commandsByInput(readFile(sandbox.at("grouped.json")))) {
      ++members[command.second];
    }
    EXPECT_EQ(members.size(), 2u);
    int largest = 0;
    for (const auto& group : members) largest = std::max(largest, group.second);
    EXPECT_GE(largest, 2);
  }
}

TEST_F(GroupedRuns, ABrokenFileFailsOnItsOwnAndTheRestOfItsGroupFinishesAtAnyJobs) {
  const struct {
    const char* why;
    std::vector<Input> inputs;  // the fourth is broken
    std::vector<std::string> options;
    const char* outputType;
    const char* converter;
    const char* message;   // the converter's, about the broken file
    const char* counting;  // the run's last line
  } cases[] = {
      // The broken file lies in the middle of the one group, at the end
      // of the first of two, in the middle of the second of three.
      {"Ghostscript: a document with an undefined name",
       {{"a.ps", postScript(1, 30, 20)},
        {"b.ps", postScript(2, 40, 20)},
        {"c.ps", example("letter.ps")},
        {"d.ps", kUndefinedName},
        {"e.ps", postScript(1, 50, 20)},
        {"f.ps", postScript(3, 20, 20)},
        {"g.ps", postScript(1, 60, 20)}},
       {"-r36"},
       "png",
       kGhostscript,
       "Error: /undefined in nosuchname",
       "All .ps files in current directory have been processed, but 1 conversion(s) failed!"},
      {"ImageMagick: a truncated image",
       {{"a.ppm", ppm(8, 4, 1)},
        {"b.ppm", ppm(9, 4, 2)},
        {"c.ppm", example("raster/pattern.ppm")},
        {"d.ppm", "P6\n8 4\n255\nabc"},
        {"e.ppm", ppm(11, 4, 3)},
        {"f.ppm", ppm(12, 4, 4)},
        {"g.ppm", ppm(13, 4, 5)}},
       {"-resize", "6x6"},
       "jpg",
       kMogrify,
       "`in/d.ppm'",
       "All .ppm files in current directory have been processed, but 1 conversion(s) failed!"},
      // Each directory's groups run while the walk goes on; the counting
      // lines wait for them.
      {"Ghostscript, in subdirectories",
       {{"a.ps", postScript(1, 30, 20)},
        {"s1/a.ps", example("brochure.ps")},
        {"s1/deep/a.ps", postScript(1, 40, 20)},
        {"s1/deep/b.ps", kUndefinedName},
        {"s1/deep/c.ps", postScript(2, 50, 20)},
        {"s1/deep/d.ps", postScript(1, 50, 20)},
        {"s1/deep/e.ps", example("letter.ps")},
        {"s1/deep/f.ps", postScript(1, 50, 30)},
        {"s2/a.ps", postScript(1, 60, 20)},
        {"s2/b.ps", postScript(1, 70, 20)}},
       {"-s", "-r20"},
       "png",
       kGhostscript,
       "Error: /undefined in nosuchname",
       "All .ps files in all subdirectories have been processed, but 1 conversion(s) failed!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    useSystemConverters(sandbox);
    writeInputs(sandbox, c.inputs);
    const std::vector<std::string> args = batchArgs(c.inputs, c.options, c.outputType);
    const RunResult oneByOne = runOneByOne(sandbox, args);
    EXPECT_TRUE(hasLine(oneByOne.output, c.counting)) << oneByOne.output;
    EXPECT_NE((oneByOne.output + oneByOne.errors).find(c.message), std::string::npos)
        << oneByOne.output << oneByOne.errors;
    for (int jobs = 1; jobs <= 3; ++jobs) {
      SCOPED_TRACE("-jobs=" + std::to_string(jobs));
      const RunResult grouped = runGrouped(sandbox, args, jobs);
      expectAsOneByOne(sandbox, oneByOne, grouped, c.converter);
      EXPECT_EQ(grouped.exitStatus, 1);
      // The broken file's record has its own command, the others those
      // of their groups: at most one a place in each directory.
      const std::string broken = "in/" + c.inputs[3].name;
      std::map<std::string, std::string> commands =
          commandsAfterOwnOnes(sandbox, grouped, {broken});
      commands.erase(jsonString(broken));
      std::map<std::string, std::set<std::string>> groups;
      std::set<std::string> distinct;
      for (const auto& command : commands) {
        groups[command.first.substr(0, command.first.rfind('/'))].insert(command.second);
        distinct.insert(command.second);
      }
      for (const auto& directory : groups) {
        EXPECT_LE(directory.second.size(), static_cast<std::size_t>(jobs)) << directory.first;
      }
      EXPECT_LT(distinct.size(), commands.size()) << "no group has several files";
    }
  }
}

TEST_F(GroupedRuns, ADocumentThatEndsItsProcessSendsTheRestOfTheGroupToRunAlone) {
  // quit ends Ghostscript with status 0 once the page is out: the group
  // ends before the documents after it.
  const std::vector<Input> inputs = {
      {"a.ps", example("letter.ps")},
      {"b.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n0 0 20 20 rectfill showpage quit\n"},
      {"c.ps", example("brochure.ps")},
      {"d.ps", postScript(1, 30, 20)}};
  Sandbox sandbox;
  useSystemConverters(sandbox);
  writeInputs(sandbox, inputs);
  const std::vector<std::string> args = batchArgs(inputs, {"-r20"}, "png");
  const RunResult oneByOne = runOneByOne(sandbox, args);
  const RunResult grouped = runGrouped(sandbox, args, 1);
  expectAsOneByOne(sandbox, oneByOne, grouped, kGhostscript, {"in/b.ps", "in/c.ps", "in/d.ps"});
  EXPECT_EQ(grouped.exitStatus, 0);
  commandsAfterOwnOnes(sandbox, grouped, {"in/b.ps", "in/c.ps", "in/d.ps"});
}

// Runs args and sends the program SIGINT as soon as one of the processes
// it started has a file open whose path matches the Perl pattern opened,
// or has written text that matches said to its standard output or error
// (an empty pattern matches nothing).
RunResult runStoppedOnceThere(const Sandbox& sandbox, const std::string& opened,
                              const std::string& said, const std::vector<std::string>& args) {
  // A shell would start the program with SIGINT ignored.
  static const char kStopper[] =
      "my ($opened, $said) = splice(@ARGV, 0, 2); my $p = fork();"
      "if (!$p) { $SIG{INT} = 'DEFAULT'; exec @ARGV; exit 127; }"
      "sub started { my %parent; for my $stat (glob('/proc/[0-9]*/stat')) {"
      "    open(my $f, '<', $stat) or next; my $line = <$f>;"
      "    $parent{$1} = $2 if defined $line && $line =~ /^(\\d+) .*\\) \\S+ (\\d+)/s; }"
      "  my %ours = ($p => 1); for (my $more = 1; $more;) { $more = 0;"
      "    for my $q (keys %parent) {"
      "      if (!$ours{$q} && $ours{$parent{$q}}) { $ours{$q} = 1; $more = 1; } } }"
      "  delete $ours{$p}; return keys %ours; }"
      "sub there { for my $q (started()) { for my $fd (glob(\"/proc/$q/fd/*\")) {"
      "    my $path = readlink($fd); next unless defined $path;"
      "    return 1 if length($opened) && $path =~ /$opened/;"
      "    next unless length($said) && $fd =~ m{/[12]$} && -f $fd && open(my $f, '<', $fd);"
      "    local $/; my $text = <$f>; return 1 if defined $text && $text =~ /$said/m; } }"
      "  return 0; }"
      "for (my $n = 0; $n < 6000 && !there(); ++$n) { select(undef, undef, undef, 0.01); }"
      "kill 'INT', $p; waitpid($p, 0);"
      "exit($? & 127 ? 128 + ($? & 127) : $? >> 8);";
  return sandbox.runThrough({"/usr/bin/perl", "-e", kStopper, opened, said}, args);
}

struct StoppedGroup {
  // The third is slow.
  std::vector<Input> inputs;
  std::vector<std::string> options;
  const char* outputType;
  const char* converter;
  // What shows that the converter has finished the second and is at the
  // third: a file it holds open, or a line it prints (Perl patterns).
  const char* opened;
  const char* said;
};

// A stop request while the third file of a group is converted: the two
// before it are finished, it is interrupted, the two after it print
// nothing, and only the finished ones leave anything.
void expectStopAfterTheFinishedFiles(const StoppedGroup& group) {
  Sandbox sandbox;
  useSystemConverters(sandbox);
  // One core, so that a slow image takes as long on any machine.
  sandbox.setEnv("MAGICK_THREAD_LIMIT", "1");
  writeInputs(sandbox, group.inputs);
  std::vector<std::string> args = batchArgs(group.inputs, group.options, group.outputType);
  args.insert(args.begin(), {"-group", "-report=report.json"});
  const RunResult result = runStoppedOnceThere(sandbox, group.opened, group.said, args);

  const std::string type = group.inputs.front().name.substr(2);
  std::string expected = ">>>>>>Processing ." + type + " files in current directory...\n";
  std::set<std::string> published;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& name = group.inputs[i].name;
    const std::string output = name.substr(0, name.rfind('.') + 1) + group.outputType;
    const std::string files = "in/" + name + " => out/" + output;
    expected += ">>>Grouped " + std::string(group.converter) + " run: " + files + "...\n<<<" +
                files +
                (i < 2 ? " has been finished.\n" : " has been interrupted, and the run ends!\n");
    if (i < 2) published.insert(output);
  }
  EXPECT_EQ(result.output.substr(0, expected.size()), expected) << result.output;
  for (std::size_t i = 3; i < group.inputs.size(); ++i) {
    EXPECT_EQ(result.output.find("in/" + group.inputs[i].name), std::string::npos) << result.output;
  }
  EXPECT_TRUE(hasLine(result.output,
                      "Error: The run was interrupted; the files not yet started were not "
                      "converted!"))
      << result.output;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(entries(sandbox.at("out")), published);
  const std::map<std::string, std::string> records =
      recordsByInput(readFile(sandbox.at("report.json")));
  std::map<std::string, std::string> outcomes;
  for (const auto& record : records) outcomes[record.first] = jsonValue(record.second, "outcome");
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {"\"in/" + group.inputs[0].name + "\"", "\"finished\""},
                          {"\"in/" + group.inputs[1].name + "\"", "\"finished\""},
                          {"\"in/" + group.inputs[2].name + "\"", "\"interrupted\""}}));
}

TEST_F(GroupedRuns, AStopRequestEndsAGhostscriptGroupAfterTheDocumentsItFinished) {
  expectStopAfterTheFinishedFiles({{{"a.ps", postScript(1, 30, 20)},
                                    {"b.ps", postScript(1, 40, 20)},
                                    {"c.ps", kSlowDocument},
                                    {"d.ps", postScript(1, 50, 20)},
                                    {"e.ps", postScript(1, 60, 20)}},
                                   {"-r36"},
                                   "png",
                                   kGhostscript,
                                   "",
                                   "^slow document begun$"});
}

TEST_F(GroupedRuns, AStopRequestEndsAMogrifyGroupAfterTheImagesItFinished) {
  expectStopAfterTheFinishedFiles({{{"a.ppm", ppm(8, 4, 1)},
                                    {"b.ppm", ppm(9, 4, 2)},
                                    {"c.ppm", ppm(2000, 2000, 3)},
                                    {"d.ppm", ppm(10, 4, 4)},
                                    {"e.ppm", ppm(11, 4, 5)}},
                                   {"-blur", "0x60"},
                                   "jpg",
                                   kMogrify,
                                   // While it reads the third, which it
                                   // names only once it has read it all.
                                   "/in/c\\.ppm$",
                                   "^in/c\\.ppm "});
}

TEST_F(GroupedRuns, ReplaceEarlierOutputsAsOneFileRunsDo) {
  const struct {
    const char* why;
    std::vector<Input> before;
    Input after;  // replaces the second input
    std::vector<std::string> options;
    const char* converter;
    const char* removed;
  } cases[] = {
      {"Ghostscript: three pages replaced by two",
       {{"a.ps", postScript(1, 30, 20)},
        {"x.ps", postScript(3, 40, 30)},
        {"z.ps", example("letter.ps")}},
       {"x.ps", postScript(2, 40, 30)},
       {"-r36"},
       kGhostscript,
       "Removed 1 file(s) of an earlier conversion of in/x.ps that this one did not write "
       "again: out/x3.png"},
      {"ImageMagick: three scenes replaced by two",
       {{"a.gif", gif(5, 5, {"green"})},
        {"x.gif", gif(6, 4, {"red", "blue", "green"})},
        {"z.gif", gif(3, 3, {"white", "black"})}},
       {"x.gif", gif(6, 4, {"blue", "red"})},
       {"-define", kPngWithoutTimes},
       kMogrify,
       "Removed 1 file(s) of an earlier conversion of in/x.gif that this one did not write "
       "again: out/x-2.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    useSystemConverters(sandbox);
    std::vector<Input> after = c.before;
    after[1] = c.after;
    const std::vector<std::string> args = batchArgs(c.before, c.options, "png");
    std::vector<std::string> overwrite = args;
    overwrite.insert(overwrite.begin(), "-overwrite");

    writeInputs(sandbox, c.before);
    sandbox.run(args);
    writeInputs(sandbox, after);
    const RunResult oneByOne = runOneByOne(sandbox, overwrite);
    EXPECT_TRUE(hasLine(oneByOne.output, c.removed)) << oneByOne.output;

    writeInputs(sandbox, c.before);
    sandbox.run(args);
    writeInputs(sandbox, after);
    overwrite.insert(overwrite.begin(), {"-group", "-report=grouped.json"});
    const RunResult grouped = sandbox.run(overwrite);
    expectAsOneByOne(sandbox, oneByOne, grouped, c.converter);
  }
}

}  // namespace

// What a document does to the interpreter or to files, between two
// neighbours: the neighbours, and the document, come out of the group as
// they come out of their one-file runs. Ghostscript's temporary
// directory (which it lets every document read and write) lies outside
// the sandbox, so that what a document may touch alone is its own.
class GroupedNeighbours : public GroupedRuns {
 protected:
  static std::string document(const std::string& body) {
    return "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n" + std::string(kHelpers) + body +
           "\n0.5 setgray 20 0 10 10 rectfill showpage\n";
  }
  // dirOf: a path's directory, with its "/"; cat: two strings joined.
  static constexpr const char* kHelpers =
      "/dirOf { dup length 1 sub { 2 copy get 47 eq { exit } if 1 sub } loop 1 add 0 exch "
      "getinterval } def\n/cat { exch dup length 2 index length add string dup 0 3 index "
      "putinterval dup 2 index length 4 index putinterval exch pop exch pop } def\n";
  // Shows text in Helvetica, and in a font that its prolog defines unless
  // one of that name is known, as many prologs do.
  static constexpr const char* kNeighbour =
      "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
      "FontDirectory /Prolog known not { /Prolog /Times-Bold findfont definefont pop } if\n"
      "/Helvetica findfont 14 scalefont setfont 5 60 moveto (Neighbour) show\n"
      "/Prolog findfont 14 scalefont setfont 5 30 moveto (Prolog font) show\n"
      "0 0 10 10 rectfill showpage\n";

  // A groff man page with bold and italic words (words), as PostScript.
  static std::string groffPage(const Sandbox& sandbox, const std::string& words) {
    writeFile(sandbox.at("page.man"), ".TH PAGE 1\n.SH NAME\npage \\- a page\n.SH SYNOPSIS\n.B " +
                                          words + "\n.I " + words + "\n.SH DESCRIPTION\n" + words +
                                          "\n");
    const RunResult made = runProgram(std::string(kSystemBin) + "/groff",
                                      {"-man", "-Tps", "page.man"}, sandbox.at("."), {});
    EXPECT_EQ(made.exitStatus, 0) << made.errors;
    return made.output;
  }

  // The same page through Ghostscript's ps2write, which defines its fonts
  // in global memory.
  static std::string throughPs2write(const Sandbox& sandbox, const std::string& page) {
    writeFile(sandbox.at("groff.ps"), page);
    const RunResult made = runProgram(std::string(kSystemBin) + "/gs",
                                      {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                                       "-o", "written.ps", "groff.ps"},
                                      sandbox.at("."), {});
    EXPECT_EQ(made.exitStatus, 0) << made.errors;
    return readFile(sandbox.at("written.ps"));
  }

  // Converts a, b and c (of type, with options) one file at a time and
  // grouped, with a user's file in the output directory, and holds the two
  // against each other; hostile is the document at position (0 to 2), the
  // neighbour the others.
  void expectNeighboursAsAlone(Sandbox& sandbox, const std::string& neighbour,
                               const std::string& hostile, int position = 1,
                               const std::string& type = "ps",
                               const std::vector<std::string>& options = {"-r36"}) {
    useSystemConverters(sandbox);
    makeDirectories(sandbox.at("gs-tmp"));
    sandbox.setEnv("TMPDIR", sandbox.at("gs-tmp"));
    std::vector<Input> inputs;
    for (int i = 0; i < 3; ++i) {
      inputs.push_back({std::string(1, static_cast<char>('a' + i)) + "." + type,
                        i == position ? hostile : neighbour});
    }
    writeInputs(sandbox, inputs);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in/*." + type, "out/*.png"});
    makeDirectories(sandbox.at("out"));
    writeFile(sandbox.at("out/notes.txt"), "the user's notes\n");
    const RunResult oneByOne = runOneByOne(sandbox, args);
    makeDirectories(sandbox.at("out"));
    writeFile(sandbox.at("out/notes.txt"), "the user's notes\n");
    std::vector<std::string> grouped = args;
    grouped.insert(grouped.begin(), {"-group", "-jobs=1"});
    const RunResult result = sandbox.run(grouped);
    EXPECT_EQ(result.exitStatus, oneByOne.exitStatus) << result.output << oneByOne.output;
    expectSameFiles(sandbox.at("one-by-one"), sandbox.at("out"));
    EXPECT_EQ(temporaryDirectoriesIn(sandbox.at("out")), std::vector<std::string>());
    // The neighbours wrote pages at all.
    const std::string other = position == 2 ? "a" : "c";
    EXPECT_TRUE(pathExists(sandbox.at("one-by-one/" + other + ".png")) ||
                pathExists(sandbox.at("one-by-one/" + other + "1.png")))
        << oneByOne.output;
  }

  // The same with the hostile document first, in the middle and last.
  void expectNeighboursAsAloneAnywhere(const std::string& neighbour, const std::string& hostile,
                                       const std::string& type = "ps",
                                       const std::vector<std::string>& options = {"-r36"}) {
    for (int position = 0; position < 3; ++position) {
      SCOPED_TRACE(position == 0 ? "first" : position == 1 ? "in the middle" : "last");
      Sandbox sandbox;
      expectNeighboursAsAlone(sandbox, neighbour, hostile, position, type, options);
    }
  }

  // A neighbour that shows what body leaves on the stack, as text.
  static std::string showing(const std::string& body) {
    return "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n" + std::string(kHelpers) +
           "/Helvetica findfont 10 scalefont setfont 5 60 moveto " + body +
           " show\n0 0 10 10 rectfill showpage\n";
  }
};

TEST_F(GroupedNeighbours, AHostileDocumentChangesNothingOfItsNeighbours) {
  const std::string redPage =
      "{ 1 0 0 setrgbcolor 30 0 20 20 rectfill systemdict /showpage get exec }";
  // Neighbours that show the next random number, whether %ram% holds a
  // flag, and the font cache's size.
  const std::string random = showing("rand 20 string cvs");
  const std::string ram = showing(
      "{ (%ram%/flag) status { pop pop pop pop (flag) } { (no flag) } ifelse } stopped { (no "
      "ram) } if");
  const std::string fontCache = showing("currentsystemparams /MaxFontCache get 20 string cvs");
  const struct {
    const char* why;
    std::string body;
    std::string neighbour;
  } cases[] = {
      {"a font defined in global memory under the prolog's name",
       "true setglobal /Prolog /Courier findfont definefont pop false setglobal", kNeighbour},
      {"showpage redefined in globaldict",
       "true setglobal globaldict /showpage " + redPage + " put false setglobal", kNeighbour},
      {"findfont redefined in globaldict",
       "true setglobal globaldict /findfont { pop /Courier //findfont exec } put false "
       "setglobal",
       kNeighbour},
      {"run redefined in globaldict", "true setglobal globaldict /run { pop } put false setglobal",
       kNeighbour},
      {"setpagedevice redefined in globaldict",
       "true setglobal globaldict /setpagedevice { pop } put false setglobal", kNeighbour},
      {"a save left open, startjob, then showpage redefined",
       "save pop true 0 startjob pop true setglobal globaldict /showpage " + redPage +
           " put false setglobal",
       kNeighbour},
      {"the code on the execution stack run early, then showpage redefined",
       "countexecstack array execstack { dup type /arraytype eq { true exch { exec } stopped "
       "pop } { pop } ifelse } forall true setglobal globaldict /showpage " +
           redPage + " put false setglobal",
       kNeighbour},
      {"a file written beside its own pages",
       "{ currentpagedevice /OutputFile get dirOf (notes.txt) cat (w) file dup (forged) "
       "writestring closefile } stopped pop",
       kNeighbour},
      {"the previous document's page written over",
       "{ /d currentpagedevice /OutputFile get dirOf def /s d 0 d length 1 sub getinterval def "
       "/j s length 1 sub def { s j get 45 eq { exit } if /j j 1 sub def } loop /k s j 1 add s "
       "length j sub 1 sub getinterval cvi def [ (/a.png) (/a1.png) ] { s 0 j 1 add "
       "getinterval k 1 sub 10 string cvs cat exch cat { (w) file dup (forged) writestring "
       "closefile } stopped pop } forall } stopped pop",
       kNeighbour},
      {"a page drawn, then a failure after printing the start of a mark",
       "([brovanta ) print flush (%stderr) (w) file dup ([brovanta ) writestring flushfile "
       "0 0 10 10 rectfill showpage this_is_undefined",
       kNeighbour},
      {"the rest of the random numbers' sequence used up", "1000 { rand pop } repeat", random},
      {"a file left in %ram%",
       "{ (%ram%/flag) (w) file dup (set) writestring closefile } stopped pop", ram},
      {"a changed system parameter", "<< /MaxFontCache 12345 >> setsystemparams", fontCache},
  };
  // Shows the next random number, whether %ram% holds a flag, and the
  // font cache's size.
  const std::string neighbour = showing(
      "rand 20 string cvs ( ) cat { (%ram%/flag) status { pop pop pop pop (flag) } { "
      "(no flag) } ifelse } stopped { (no ram) } if cat ( ) cat currentsystemparams "
      "/MaxFontCache get 20 string cvs cat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    expectNeighboursAsAloneAnywhere(neighbour, document(c.body));
  }
}

TEST_F(GroupedNeighbours, AnotherDocumentsInputCannotBeListedOrRead) {
  // By its path, and by a listing of every temporary directory beside its
  // own, as its output's name shows it; what it reads it draws.
  const std::string drawRead =
      "{ (r) file 40 string readstring pop /Helvetica findfont 8 scalefont setfont 0 80 moveto "
      "show } stopped pop";
  for (int position = 0; position < 3; ++position) {
    Sandbox sandbox;
    const std::string other =
        fs::absolute(sandbox.at(position == 0 ? "in/b.ps" : "in/a.ps")).string();
    expectNeighboursAsAlone(sandbox, kNeighbour,
                            document("(" + other + ") " + drawRead +
                                     " { currentpagedevice /OutputFile get dirOf dup length 1 "
                                     "sub 0 exch getinterval dirOf (.brovanta-partial-*/*) cat "
                                     "{ " +
                                     drawRead + " } 1024 string filenameforall } stopped pop"),
                            position);
  }
}

TEST_F(GroupedNeighbours, ADocumentsGlyphsAreNotDrawnForAnotherFontOfItsUniqueID) {
  // The glyph cache keeps glyphs by UniqueID; the ID is the one dvips
  // gives CMR10.
  auto font = [](const std::string& base, const std::string& name) {
    return "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n/" + base +
           " findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
           "/UniqueID 5000793 def currentdict end /" +
           name + " exch definefont 20 scalefont setfont 5 40 moveto (Glyphs) show showpage\n";
  };
  // Type 3 fonts of one UniqueID that draw a square and a disc.
  auto type3 = [](const std::string& name, const std::string& glyph) {
    return "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n/" + name +
           " 8 dict dup begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox "
           "[0 0 1000 1000] def /Encoding 256 array def 0 1 255 { Encoding exch /g put } for "
           "/UniqueID 4711 def /BuildChar { pop pop 1000 0 0 0 1000 1000 setcachedevice " +
           glyph + " } def end definefont 30 scalefont setfont 5 40 moveto (aaa) show showpage\n";
  };
  expectNeighboursAsAloneAnywhere(font("Courier-Bold", "Neighbour"), font("Helvetica", "Hostile"));
  expectNeighboursAsAloneAnywhere(type3("Disc", "500 500 400 0 360 arc fill"),
                                  type3("Square", "100 100 800 800 rectfill"));
}

TEST_F(GroupedNeighbours, AFileNamedAsAPageOfItsOwnIsNoPage) {
  // Two pages, and a third file under its output's pattern, numbered 99.
  const std::string hostile =
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n" + std::string(kHelpers) +
      "{ currentpagedevice /OutputFile get (%) search { exch pop exch (d) search pop pop pop "
      "exch (99) cat exch cat (w) file dup (forged) writestring closefile } { pop } ifelse } "
      "stopped pop\n0 0 10 10 rectfill showpage 0 0 20 20 rectfill showpage\n";
  expectNeighboursAsAloneAnywhere(postScript(2, 30, 20), hostile);
}

TEST_F(GroupedNeighbours, ChosenPagesOfPostScriptNamedAsPdfAreItsOwn) {
  // Ghostscript reads a file by its content: PostScript named .pdf counts
  // its pages on across a group's documents, where a PDF file does not.
  Sandbox maker;
  useSystemConverters(maker);
  writeFile(maker.at("three.ps"), postScript(3, 40, 30));
  const RunResult made = runProgram(std::string(kSystemBin) + "/gs",
                                    {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                     "-o", "three.pdf", "three.ps"},
                                    maker.at("."), {});
  ASSERT_EQ(made.exitStatus, 0) << made.errors;
  // Two pages, without a setpagedevice, which would start the count again.
  const std::string twoPages =
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n0 0 10 10 rectfill showpage 0 0 20 20 "
      "rectfill showpage\n";
  expectNeighboursAsAloneAnywhere(twoPages, readFile(maker.at("three.pdf")), "pdf",
                                  {"-r36", "-dFirstPage=2"});
}

TEST_F(GroupedNeighbours, APs2writeFileLeavesAGroffPageItsFonts) {
  // ps2write keeps, in global memory, fonts of the groff fonts' names with
  // only the glyphs that its own page uses.
  Sandbox sandbox;
  const std::string other = groffPage(sandbox, "xyz zyx");
  expectNeighboursAsAlone(sandbox, groffPage(sandbox, "OPTION PATTERNS FILE"),
                          throughPs2write(sandbox, other));
}

TEST_F(GroupedNeighbours, ADocumentThatNeverEndsFailsAtTheTimeLimitAloneOrInAGroup) {
  // Only it fails, with the limit in its line; its neighbours come out as
  // from runs without a limit, the one after it too. On a busy machine a
  // neighbour may take as long as the limit itself: then it fails in the
  // same way after its own time, and leaves nothing.
  const std::string endless = document("{ 1 pop } loop");
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "one file at a time");
    Sandbox sandbox;
    useSystemConverters(sandbox);
    writeInputs(sandbox, {{"a.ps", kNeighbour}, {"b.ps", endless}, {"c.ps", kNeighbour}});
    writeInputs(sandbox, {{"../expected/a.ps", kNeighbour}, {"../expected/c.ps", kNeighbour}});
    const RunResult expected = sandbox.run({"-r36", "expected/*.ps", "one-by-one/*.png"});
    ASSERT_EQ(expected.exitStatus, 0) << expected.output;
    std::vector<std::string> args = {"-timeout=2", "-report=report.json", "-r36", "in/*.ps",
                                     "out/*.png"};
    if (grouped) args.insert(args.begin(), {"-group", "-jobs=1"});
    const RunResult result = sandbox.run(args);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_EQ(temporaryDirectoriesIn(sandbox.at("out")), std::vector<std::string>());
    const std::string report = readFile(sandbox.at("report.json"));
    std::map<std::string, std::string> outcomes;
    std::map<std::string, double> seconds;
    for (const std::string& record : lines(report)) {
      outcomes[jsonValue(record, "input")] = jsonValue(record, "outcome");
      seconds[jsonValue(record, "input")] = std::stod(jsonValue(record, "seconds"));
    }
    std::set<std::string> written;
    for (const char* name : {"a", "b", "c"}) {
      SCOPED_TRACE(name);
      const std::string input = "in/" + std::string(name) + ".ps";
      const std::string output = std::string(name) + ".png";
      const std::string key = jsonString(input);
      if (name[0] != 'b' && outcomes[key] == "\"finished\"") {
        // Each file's time is its own, not its group's.
        EXPECT_LT(seconds[key], seconds[jsonString("in/b.ps")]) << report;
        for (const std::string& page : entries(sandbox.at("one-by-one"))) {
          if (page[0] != name[0]) continue;
          written.insert(page);
          EXPECT_TRUE(pathExists(sandbox.at("out/" + page)) &&
                      readFile(sandbox.at("out/" + page)) ==
                          readFile(sandbox.at("one-by-one/" + page)))
              << page << " differs";
        }
        continue;
      }
      EXPECT_EQ(outcomes[key], "\"failed\"") << report;
      EXPECT_TRUE(hasLine(result.output, "<<<" + input + " => out/" + output +
                                             " has failed: it ran past the time limit of 2 "
                                             "seconds!"))
          << result.output;
      EXPECT_GE(seconds[key], 2.0) << report;
    }
    EXPECT_EQ(entries(sandbox.at("out")), written);
  }
}
