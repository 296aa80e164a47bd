// SPDX-License-Identifier: Apache-2.0
// -report=FILE: one JSON object a line for each input the run met, written
// as the run goes, read back with jq as a user would.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "engines/converter-names.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace {

std::string jqPath() {
  for (const char* path : {"/usr/bin/jq", "/usr/local/bin/jq"}) {
    if (pathExists(path)) return path;
  }
  return std::string();
}

// jq's output for filter over file, or what went wrong.
std::string jq(const std::vector<std::string>& args, const std::string& directory) {
  const RunResult result = runProgram(jqPath(), args, directory, {"PATH=/usr/bin:/bin"});
  return result.exitStatus == 0 ? result.output : "jq failed: " + result.errors;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> split;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) split.push_back(line);
  return split;
}

// The line with its "seconds" value, which no run repeats, as S.
std::string withoutSeconds(std::string line) {
  const std::string key = "\"seconds\":";
  const std::string::size_type at = line.find(key);
  if (at == std::string::npos) return line;
  const std::string::size_type end = line.find(',', at);
  const std::string value = line.substr(at + key.size(), end - at - key.size());
  if (value != "null") line.replace(at + key.size(), value.size(), "S");
  return line;
}

// Five inputs met in every way a batch meets them: a.ps converted, b.ps
// skipped, c.ps three pages, d.ps failing with status 3, e.ps a FIFO.
void prepareBatch(Sandbox& sandbox) {
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  makeDirectories(sandbox.at("out"));
  for (const char* name : {"in/a.ps", "in/b.ps", "in/d.ps"}) writeFile(sandbox.at(name), kOnePage);
  writeFile(sandbox.at("in/c.ps"), "%!PS-Adobe-3.0\n%%Pages: 3\n");
  ASSERT_EQ(::mkfifo(sandbox.at("in/e.ps").c_str(), 0600), 0);
  writeFile(sandbox.at("out/b.png"), "made before");
  sandbox.setEnv("FAKECONV_FAIL_ON", "d.ps");
  sandbox.setEnv("FAKECONV_EXIT", "3");
}

std::string command(const std::string& outputName, const std::string& input) {
  return "\"\\\"gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m \\\"-sOutputFile=out/" +
         outputName + "\\\" \\\"in/" + input + "\\\"\\\"\"";
}

}  // namespace

TEST(RunReport, OneLineForEachInputWithItsOutcome) {
  if (jqPath().empty()) GTEST_SKIP() << "jq is missing (scripts/install-packages.sh jq)";
  const std::vector<std::string> expected = {
      "{\"input\":\"in/a.ps\",\"output\":\"out/a.png\",\"outcome\":\"finished\",\"exit_code\":0,"
      "\"pages\":1,\"written\":[\"out/a.png\"],\"seconds\":S,\"command\":" +
          command("a.png", "a.ps") + "}",
      "{\"input\":\"in/b.ps\",\"output\":\"out/b.png\",\"outcome\":\"skipped\",\"exit_code\":null,"
      "\"pages\":null,\"written\":[],\"seconds\":null,\"command\":null,"
      "\"reason\":\"its output exists\"}",
      "{\"input\":\"in/c.ps\",\"output\":\"out/c.png\",\"outcome\":\"finished\",\"exit_code\":0,"
      "\"pages\":3,\"written\":[\"out/c1.png\",\"out/c2.png\",\"out/c3.png\"],\"seconds\":S,"
      "\"command\":" +
          command("c%01d.png", "c.ps") + "}",
      "{\"input\":\"in/d.ps\",\"output\":\"out/d.png\",\"outcome\":\"failed\",\"exit_code\":3,"
      "\"pages\":null,\"written\":[],\"seconds\":S,\"command\":" +
          command("d.png", "d.ps") + ",\"reason\":\"exit code 3\"}",
      "{\"input\":\"in/e.ps\",\"output\":null,\"outcome\":\"passed over\",\"exit_code\":null,"
      "\"pages\":null,\"written\":[],\"seconds\":null,\"command\":null,"
      "\"reason\":\"it is neither a regular file nor a directory\"}",
  };
  for (const char* jobs : {"-jobs=1", "-jobs=3"}) {
    SCOPED_TRACE(jobs);
    Sandbox sandbox;
    prepareBatch(sandbox);
    const RunResult result = sandbox.run({jobs, "-gs", "in/*.ps", "out/*.png", "-report=r.json"});
    EXPECT_EQ(result.exitStatus, 1);
    const std::string report = readFile(sandbox.at("r.json"));
    std::vector<std::string> records;
    for (const std::string& line : lines(report)) records.push_back(withoutSeconds(line));
    // Side by side, each record is written when its conversion ends.
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, expected) << report;
    EXPECT_EQ(jq({"-r", "select(.outcome==\"failed\").input", "r.json"}, sandbox.work()),
              "in/d.ps\n");
  }

  // -n: what would be converted, with its command.
  Sandbox sandbox;
  prepareBatch(sandbox);
  const RunResult result = sandbox.run({"-n", "-gs", "in/*.ps", "out/*.png", "-report=r.json"});
  EXPECT_EQ(result.exitStatus, 1) << "the FIFO is passed over";
  EXPECT_EQ(jq({"-r", "[.outcome, .input, .command != null] | @tsv", "r.json"}, sandbox.work()),
            "would be converted\tin/a.ps\ttrue\n"
            "skipped\tin/b.ps\tfalse\n"
            "would be converted\tin/c.ps\ttrue\n"
            "would be converted\tin/d.ps\ttrue\n"
            "passed over\tin/e.ps\tfalse\n");
}

TEST(RunReport, AnInputRefusedBeforeItsConverterStartsFailed) {
  if (jqPath().empty()) GTEST_SKIP() << "jq is missing (scripts/install-packages.sh jq)";
  // x.ps writes x1.png to x3.png, among them x1.ps's output.
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/x.ps"), "%!PS-Adobe-3.0\n%%Pages: 3\n");
  writeFile(sandbox.at("in/x1.ps"), kOnePage);
  const RunResult result = sandbox.run({"-gs", "in/*.ps", "out/*.png", "-report=r.json"});
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(jq({"-r", "[.input, .outcome, .output, .command != null] | @tsv", "r.json"},
               sandbox.work()),
            "in/x.ps\tfinished\tout/x.png\ttrue\n"
            "in/x1.ps\tfailed\tout/x1.png\tfalse\n");
}

// Each record that did not finish says why, as its closing line does; a
// grouped file's command is the one that converts it alone, its group's
// in a field of its own.
TEST(RunReport, SaysWhyAndGivesTheCommandThatReproducesAFile) {
  if (jqPath().empty()) GTEST_SKIP() << "jq is missing (scripts/install-packages.sh jq)";
  const std::string threePages = "%!PS-Adobe-3.0\n%%Pages: 3\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    // A run before the one reported (or none), and an input made after it.
    std::vector<std::string> before;
    std::string madeAfter;
    std::vector<std::string> args;
    // The record of input: outcome, reason, its command (empty: null) and
    // whether a group's command stands beside it.
    std::string input;
    std::string outcome;
    std::string reason;
    std::string command;
    bool groupCommand;
  };
  const std::vector<Case> cases = {
      {"past the time limit",
       {{"FAKECONV_SLEEP_MS", "600000"}, {"FAKECONV_SLEEP_ON", "a.ps"}},
       {},
       "",
       {"-timeout=1", "-gs", "in/*.ps", "out/*.png"},
       "in/a.ps",
       "failed",
       "it ran past the time limit of 1 second",
       command("a.png", "a.ps"),
       false},
      {"no output written",
       {{"FAKECONV_NOWRITE", "1"}},
       {},
       "",
       {"-gs", "in/*.ps", "out/*.png"},
       "in/a.ps",
       "failed",
       "no output was written",
       command("a.png", "a.ps"),
       false},
      {"the converter fails",
       {{"FAKECONV_EXIT", "3"}},
       {},
       "",
       {"-gs", "in/*.ps", "out/*.png"},
       "in/a.ps",
       "failed",
       "exit code 3",
       command("a.png", "a.ps"),
       false},
      // m.ps wrote m1.png to m3.png, among them m1.ps's output.
      {"refused over another input's output",
       {},
       {"-gs", "in/m*.ps", "out/*.png"},
       "in/m1.ps",
       {"-gs", "in/m1*.ps", "out/*.png"},
       "in/m1.ps",
       "failed",
       "refused: out/m1.png is the output of in/m.ps",
       "",
       false},
      {"skipped",
       {},
       {"-gs", "in/*.ps", "out/*.png"},
       "",
       {"-gs", "in/*.ps", "out/*.png"},
       "in/a.ps",
       "skipped",
       "its output exists",
       "",
       false},
      {"converted in a group",
       {},
       {},
       "",
       {"-group", "-jobs=1", "-gs", "in/*.ps", "out/*.png"},
       "in/a.ps",
       "finished",
       "",
       command("a.png", "a.ps"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at("in/a.ps"), kOnePage);
    writeFile(sandbox.at("in/b.ps"), kOnePage);
    writeFile(sandbox.at("in/m.ps"), threePages);
    if (!c.before.empty()) {
      ASSERT_EQ(sandbox.run(c.before).exitStatus, 0);
    }
    if (!c.madeAfter.empty()) writeFile(sandbox.at(c.madeAfter), kOnePage);
    for (const auto& variable : c.env) sandbox.setEnv(variable.first, variable.second);
    std::vector<std::string> args = c.args;
    args.push_back("-report=r.json");
    const RunResult result = sandbox.run(args);
    const std::string select = "select(.input==\"" + c.input + "\") | ";
    EXPECT_EQ(jq({"-r", select + "[.outcome, .reason // \"\"] | @tsv", "r.json"}, sandbox.work()),
              c.outcome + "\t" + c.reason + "\n")
        << result.output;
    EXPECT_EQ(jq({"-c", select + ".command", "r.json"}, sandbox.work()),
              (c.command.empty() ? std::string("null") : c.command) + "\n");
    const std::string group = jq({"-c", select + ".group_command", "r.json"}, sandbox.work());
    if (c.groupCommand) {
      // The group's, of its own.
      EXPECT_NE(group, "null\n");
      EXPECT_NE(group, c.command + "\n");
    } else {
      EXPECT_EQ(group, "null\n");
    }
  }
}

TEST(RunReport, NamesThatAreNotUtf8AreKeptExactlyBesideTheirReadableForm) {
  if (jqPath().empty()) GTEST_SKIP() << "jq is missing (scripts/install-packages.sh jq)";
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  // Latin-1, as an older system names its files.
  writeFile(sandbox.at("in/caf\xE9.ps"), kOnePage);
  writeFile(sandbox.at("in/plain.ps"), kOnePage);
  const RunResult result = sandbox.run({"-gs", "in/*.ps", "out/*.png", "-report=r.json"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(jq({"-r", ".input", "r.json"}, sandbox.work()), "in/caf\xEF\xBF\xBD.ps\nin/plain.ps\n");
  // The exact bytes, decoded in jq's own way; a plain name has no such field.
  EXPECT_EQ(jq({"-r", ".input_base64, .output_base64, .written_base64[0]", "r.json"},
               sandbox.work()),
            "aW4vY2Fm6S5wcw==\nb3V0L2NhZukucG5n\nb3V0L2NhZukucG5n\nnull\nnull\nnull\n");
  // Ghostscript got plain names, which its command shows; ImageMagick takes
  // the name as it is.
  EXPECT_EQ(jq({"-r", ".command_base64 // empty", "r.json"}, sandbox.work()), "");
  sandbox.addConverter(converterName(kImageMagickFileName));
  sandbox.run({"-im", "in/*.ps", "im/*.png", "-report=im.json"});
  EXPECT_NE(jq({"-r", ".command_base64 // empty", "im.json"}, sandbox.work()), "");
}

TEST(RunReport, AStoppedRunLeavesWholeLinesOfTheFilesSoFar) {
  if (jqPath().empty()) GTEST_SKIP() << "jq is missing (scripts/install-packages.sh jq)";
  for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
    SCOPED_TRACE(jobs);
    Sandbox sandbox;
    sandbox.addConverter("convert");
    makeDirectories(sandbox.at("in"));
    for (int i = 10; i < 30; ++i) writeFile(sandbox.at("in/f" + std::to_string(i) + ".jpg"), "x");
    sandbox.setEnv("FAKECONV_SLEEP_MS", "300");
    sandbox.setEnv("FAKECONV_PIDS", sandbox.at("pids"));
    // The stop request comes once a file has been reported and a converter
    // has started after it.
    const RunResult result = sandbox.runThrough(
        {"/bin/sh", "-c",
         "\"$0\" \"$@\" & p=$!; "
         "count() { if [ -f \"$1\" ]; then /usr/bin/wc -l < \"$1\"; else echo 0; fi; }; "
         "while [ ! -s r.json ] || [ \"$(count pids)\" -le \"$(count r.json)\" ]; do "
         "/bin/sleep 0.01; done; kill -TERM $p; wait $p"},
        {jobs, "in/*.jpg", "out/*.png", "-report=r.json"});
    EXPECT_EQ(result.exitStatus, 1);
    const std::string report = readFile(sandbox.at("r.json"));
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), '\n');
    // Every line is a whole object; the last ones were interrupted.
    const std::vector<std::string> outcomes =
        lines(jq({"-r", ".outcome", "r.json"}, sandbox.work()));
    EXPECT_EQ(outcomes.size(), lines(report).size()) << report;
    EXPECT_LT(outcomes.size(), 20u);
    EXPECT_EQ(outcomes.back(), "interrupted") << report;
  }
}

TEST(RunReport, AReportThatCannotBeMadeEndsTheRunBeforeAnythingIsDone) {
  // clang-format off
  struct Case {
    const char* option;
    const char* line;
  } cases[] = {
      {"-report=none/r.json",
       "Error: Cannot write the report file none/r.json: No such file or directory!\n"},
      {"-report=", "Error: The value of -report= must name a file!\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    writeFile(sandbox.at("a.ps"), kOnePage);
    const RunResult result = sandbox.run({"-gs", "*.ps", "out/*.png", c.option});
    EXPECT_EQ(result.output, c.line);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(sandbox.calls().empty());
    EXPECT_FALSE(pathExists(sandbox.at("out")));
  }
}

#endif  // _WIN32
