// SPDX-License-Identifier: Apache-2.0
// Batches with -jobs=N: conversions overlap, yet everything printed keeps
// the order of one conversion at a time, each converter's output inside
// its file's block; the option's values; a stop request mid-batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/converter-names.h"
#include "host/platform.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace {

// Skips, failures, a directory without matching files, and one whose
// output directory has a missing level above it.
const std::vector<std::string> kTreeFiles = {
    "in/a.ps",           "in/b.ps",           "in/c.ps",          "in/d.ps",          "in/fail1.ps",
    "in/e.ps",           "in/sub/f.ps",       "in/sub/g.ps",      "in/sub/fail2.ps",  "in/sub/h.ps",
    "in/bare/deep/i.ps", "in/bare/deep/j.ps", "in/none/note.txt", "in/sub/inner/k.ps"};

// A fresh sandbox with the fake Ghostscript and the tree; out/b.png and
// out/sub/g.png exist already, so those inputs are skipped.
struct TreeRun {
  Sandbox sandbox;
  // Of the 13 .ps inputs, two have their output already, which leaves 11 to convert; the tests
  // count on that number. A file added to the tree changes it.
  TreeRun() {
    sandbox.addConverter(converterName(kGhostscriptFileName));
    for (const std::string& file : kTreeFiles) {
      std::string path = sandbox.at(file);
      makeDirectories(path.substr(0, path.rfind(kDirSeparator)));
      writeFile(path, kOnePage);
    }
    makeDirectories(sandbox.at("out/sub"));
    writeFile(sandbox.at("out/b.png"), "made before");
    writeFile(sandbox.at("out/sub/g.png"), "made before");
  }
  // Only the -jobs= value differs between runs, so any difference in what they print comes from
  // it. Without -overwrite, the two outputs made before cause skips.
  RunResult run(const std::string& jobs) {
    return sandbox.run({"-s", "-jobs=" + jobs, nativePath("in/*.ps"), nativePath("out/*.png")});
  }
};

// A newline at the end adds no empty last line, but empty lines in between are kept: "a\n\nb\n"
// gives "a", "" and "b". Text after the last newline counts as a line too.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  // compare() cuts the range to the length of the text, so a text shorter than the prefix is
  // simply unequal.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The run with one place is checked in itself first and then serves as the reference: the runs
// with more places must print the same, byte for byte.
TEST(ParallelBatch, PrintsTheLinesOfOneConversionAtATimeWithEachConvertersOutputInItsBlock) {
  RunResult sequential;
  {
    TreeRun tree;
    // Sleeps of different length let overlapping conversions end in another order than they began,
    // which would show in the output if it were printed as it came.
    tree.sandbox.setEnv("FAKECONV_SLEEP_MS", "0-120");
    tree.sandbox.setEnv("FAKECONV_TALK", "1");
    tree.sandbox.setEnv("FAKECONV_FAIL_ON", "fail");
    tree.sandbox.setEnv("FAKECONV_EXIT", "3");
    sequential = tree.run("1");
  }
  // Each converter's own line comes right after its command and before
  // its closing line.
  const std::vector<std::string> printed = lines(sequential.output);
  int talks = 0;
  for (std::vector<std::string>::size_type i = 0; i < printed.size(); ++i) {
    const std::string marker = "fake output for ";
    if (!startsWith(printed[i], marker)) continue;
    ++talks;
    const std::string input = printed[i].substr(marker.size());
    // The lines before and after are read below, so both must exist; an assertion ends the test
    // here instead of reading outside the vector.
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, printed.size());
    EXPECT_NE(printed[i - 1].find("\"" + input + "\"\"..."), std::string::npos) << printed[i - 1];
    EXPECT_TRUE(startsWith(printed[i + 1], "<<<" + input + " => ")) << printed[i + 1];
  }
  // Converters that fail also print their line, so all 11 conversions count and only the two
  // skipped inputs are silent.
  EXPECT_EQ(talks, 11);
  // Two inputs fail, but fail1.ps and fail2.ps lie in different directories, and the line looked
  // for counts a single failure.
  EXPECT_NE(sequential.output.find("processed, but 1 conversion(s) failed!"), std::string::npos)
      << sequential.output;
  EXPECT_NE(sequential.output.find(nativePath("File in/b.ps exists and is skipped...")),
            std::string::npos);

  // With 2 places, files have to wait; 8 are more than the five conversions of the largest
  // directory, in/.
  for (const char* jobs : {"2", "8"}) {
    SCOPED_TRACE(std::string("-jobs=") + jobs);
    // Each value needs a fresh tree, since the outputs of an earlier run would turn its
    // conversions into skips.
    TreeRun tree;
    tree.sandbox.setEnv("FAKECONV_SLEEP_MS", "0-120");
    tree.sandbox.setEnv("FAKECONV_TALK", "1");
    tree.sandbox.setEnv("FAKECONV_FAIL_ON", "fail");
    tree.sandbox.setEnv("FAKECONV_EXIT", "3");
    RunResult result = tree.run(jobs);
    EXPECT_EQ(result.output, sequential.output);
    EXPECT_EQ(result.errors, sequential.errors);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(tree.sandbox.calls().size(), 11u);
    EXPECT_TRUE(pathExists(tree.sandbox.at("out/sub/inner/k.png")));
  }
}

TEST(ParallelBatch, OutputBeyondTheMemoryBoundArrivesWholeAndInOrder) {
  RunResult results[2];
  const char* jobs[2] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
      writeFile(sandbox.at(std::string("in/") + name + ".ps"), kOnePage);
    }
    // 3 MB from each converter: held output passes any bound in memory.
    sandbox.setEnv("FAKECONV_BYTES", "3000000");
    sandbox.setEnv("FAKECONV_SLEEP_MS", "0-50");
    results[i] = sandbox.run({std::string("-jobs=") + jobs[i], nativePath("in/*.ps"),
                              nativePath("out/*.png")});
  }
  // Six converters of 3,000,000 bytes give 18,000,000, and the program's own lines come on top, so
  // the size must be greater.
  EXPECT_GT(results[1].output.size(), 18000000u);
  // The texts are compared inside EXPECT_TRUE, so a difference does not print megabytes of output
  // as EXPECT_EQ would.
  EXPECT_TRUE(results[0].output == results[1].output);
}

TEST(ParallelBatch, JobsValuesOutsideZeroTo256EndTheRunBeforeAnythingIsMade) {
  struct Case {
    const char* argument;
    // An empty value, zero, leading zeros and a capitalised option are accepted. A sign, a space
    // or trailing letters are refused, as is a number too large for 64 bits.
    bool accepted;
  };
  // clang-format off
  const Case cases[] = {
      {"-jobs=0", true},     {"-jobs=", true},       {"-JOBS=3", true},   {"-jobs=256", true},
      {"-jobs=0008", true},  {"-jobs=257", false},   {"-jobs=-1", false}, {"-jobs=two", false},
      {"-jobs=4x", false},   {"-jobs= 4", false},    {"-jobs=+4", false},
      {"-jobs=99999999999999999999", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    writeFile(sandbox.at("in/a.ps"), kOnePage);
    RunResult result = sandbox.run({c.argument, nativePath("in/*.ps"), nativePath("out/*.png")});
    EXPECT_EQ(result.exitStatus, c.accepted ? 0 : 1);
    if (c.accepted) {
      EXPECT_EQ(sandbox.calls().size(), 1u) << result.output;
      EXPECT_TRUE(pathExists(sandbox.at("out/a.png")));
    } else {
      // The prefix "-jobs=" has 6 characters; what follows is quoted unchanged in the message, so
      // "-jobs= 4" is reported with its space.
      std::string value = std::string(c.argument).substr(6);
      EXPECT_EQ(result.output,
                "Error: The value of -jobs= must be a number from 0 to 256, not " + value + "!\n");
      EXPECT_TRUE(sandbox.calls().empty());
      // The refusal comes before any output directory is made, not just before the first
      // conversion.
      EXPECT_FALSE(pathExists(sandbox.at("out")));
    }
  }
}

TEST(ParallelBatch, ASingleFileRunIgnoresJobs) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  writeFile(sandbox.at("a.ps"), kOnePage);
  sandbox.setEnv("FAKECONV_TALK", "1");
  RunResult one = sandbox.run({"a.ps", "a.png"});
  // This runs in the same sandbox, so a.png exists by now; it must be converted again and not
  // skipped for the outputs to match.
  RunResult eight = sandbox.run({"-jobs=8", "a.ps", "a.png"});
  // The second run replaces the first one's output through a temporary
  // directory.
  EXPECT_EQ(withoutTemporaryDirectories(eight.output), one.output);
  EXPECT_EQ(eight.errors, one.errors);
}

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

// Starts brovanta in the sandbox's work directory with its environment,
// its standard output and error going to files of the work directory.
pid_t startBrovanta(const Sandbox& sandbox, const std::vector<std::string>& args) {
  std::string program = brovantaPath();
  // execve() takes pointers to non-const characters but does not change the strings. The array
  // only points into program and args, which must stay alive until the call.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // execve() finds the end of the arguments by this null pointer; the environment below needs one
  // as well.
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : sandbox.environment()) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  // Fetched before the fork, so that the child only has to use the finished string.
  const std::string work = sandbox.work();
  pid_t pid = ::fork();
  // The child leaves through _exit(), which skips the exit handlers and stream buffers inherited
  // from the test process. Status 126 means the directory or the redirection failed, 127 that the
  // program could not be started.
  if (pid == 0) {
    if (::chdir(work.c_str()) != 0 || !::freopen("stdout.txt", "w", stdout) ||
        !::freopen("stderr.txt", "w", stderr)) {
      ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // Only the parent gets here; after a failed fork the value is -1, which the caller asserts
  // against.
  return pid;
}

std::vector<long> loggedPids(const std::string& path) {
  std::vector<long> pids;
  std::istringstream text(readFile(path));
  long pid = 0;
  while (text >> pid) pids.push_back(pid);
  return pids;
}

// How many files lie under directory, at any depth.
int writtenOutputs(const std::string& directory) {
  // The directory may not exist yet, or may change while it is walked. With an error code, such a
  // failure ends the count early instead of throwing, and the caller polls again.
  std::error_code error;
  int count = 0;
  for (std::filesystem::recursive_directory_iterator entry(directory, error), end;
       !error && entry != end; entry.increment(error)) {
    count += entry->is_regular_file(error);
  }
  return count;
}

}  // namespace

TEST(ParallelBatch, AStopRequestEndsTheRunningConvertersAndLeavesNoPartialOutput) {
  struct Case {
    const char* jobs;
    int signal;
    // The smaller of places and files: six inputs on three places give 3, on one place 1. The
    // logged process ids, partial outputs and failures are all measured against it.
    int running;  // converters running when the signal comes
  };
  const Case cases[] = {{"-jobs=3", SIGTERM, 3}, {"-jobs=3", SIGINT, 3}, {"-jobs=1", SIGTERM, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.jobs) + " signal " + std::to_string(c.signal));
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    makeDirectories(sandbox.at("in"));
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
      writeFile(sandbox.at(std::string("in/") + name + ".ps"), kOnePage);
    }
    const std::string pidLog = sandbox.at("pids.txt");
    sandbox.setEnv("FAKECONV_PIDS", pidLog);
    sandbox.setEnv("FAKECONV_PARTIAL", "1");
    // A converter sleeps for 20 seconds, longer than the 10 seconds the whole case may take, so a
    // run that ends in time cannot have waited for one to finish by itself.
    sandbox.setEnv("FAKECONV_SLEEP_MS", "20000");
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = startBrovanta(sandbox, {c.jobs, "in/*.ps", "out/*.png"});
    ASSERT_GT(pid, 0);
    // This wait and the next share one deadline, counted from the start. When it passes, the test
    // goes on and the checks below report what is missing.
    while (loggedPids(pidLog).size() < static_cast<std::size_t>(c.running) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Each converter writes its partial output before it sleeps.
    while (writtenOutputs(sandbox.at("out")) < c.running &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The program must exit by itself and not die of the signal; only then does WEXITSTATUS have a
    // meaning.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const std::vector<long> pids = loggedPids(pidLog);
    // No more ids than places shows that no further converter was started after the signal.
    EXPECT_EQ(pids.size(), static_cast<std::size_t>(c.running));
    for (long converter : pids) {
      // Signal 0 delivers nothing and only asks whether the process exists; ESRCH means it does
      // not. A converter that ended but was not yet waited for would still count as running.
      const bool gone = ::kill(static_cast<pid_t>(converter), 0) != 0 && errno == ESRCH;
      EXPECT_TRUE(gone) << "converter " << converter << " still runs";
      // Nothing of a failed case outlives the test.
      if (!gone) ::kill(static_cast<pid_t>(converter), SIGKILL);
    }
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
      EXPECT_FALSE(pathExists(sandbox.at(std::string("out/") + name + ".png"))) << name;
    }
    const std::string output = readFile(sandbox.at("stdout.txt"));
    std::string expected = kTopStart;
    for (const char* name : {"a", "b", "c"}) {
      // After the first block, expected is longer than its start, so the case with one place stops
      // after a.ps, while three places get the blocks of a, b and c.
      if (expected.size() > kTopStart.size() && c.running == 1) break;
      expected += ">>>\"gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m \"-sOutputFile=out/" +
                  std::string(name) + ".png\" \"in/" + name + ".ps\"\"...\n<<<in/" + name +
                  ".ps => out/" + name + ".png has been interrupted, and the run ends!\n";
    }
    // Interrupted conversions count as failed, but files not yet started do not: with three places
    // the line says 3, although d, e and f were not converted either.
    expected += "All .ps files in current directory have been processed, but " +
                std::to_string(c.running) +
                " conversion(s) failed!\n"
                "Error: The run was interrupted; the files not yet started were not converted!\n";
    EXPECT_EQ(output, expected);
  }
}
#endif
