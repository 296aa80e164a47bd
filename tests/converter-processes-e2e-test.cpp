// SPDX-License-Identifier: Apache-2.0
// Converters run side by side as processes of their own: a conversion is
// done when its converter has ended, whatever the converter left running,
// and each converter gets only its own standard streams, however many run
// at once and however few descriptors the program may open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test-support.h"

namespace {

void makeInputs(Sandbox& sandbox, int count) {
  makeDirectories(sandbox.at("in"));
  for (int i = 1; i <= count; ++i) writeFile(sandbox.at("in/f" + std::to_string(i) + ".jpg"), "x");
}

int countOf(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::string::size_type at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size())) {
    ++count;
  }
  return count;
}

}  // namespace

// Starts the program with no descriptor open beyond the standard three, its
// standard output and error going to the file "printed" (a pipe would be
// held by what the converters leave behind, at any -jobs).
const std::vector<std::string> kCleanStart = {
    "/bin/bash", "-c",
    "for fd in /proc/$$/fd/*; do fd=${fd##*/}; [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done; "
    "exec \"$0\" \"$@\" >printed 2>&1"};

TEST(ConverterProcesses, ALeftoverChildOfAConverterNeverHoldsTheRun) {
  Sandbox sandbox;
  // A converter that writes its output and leaves a child of its own
  // behind, in a session of its own, holding the converter's output
  // streams; the child notes its process id.
  const std::string children = sandbox.at("children");
  const std::string script = sandbox.bin() + "/convert";
  writeFile(script,
            "#!/bin/sh\n"
            "for last; do :; done\n"
            "echo converted > \"$last\"\n"
            "/usr/bin/setsid /bin/sh -c 'echo $$ >> \"" +
                children +
                "\"; exec /bin/sleep 60' &\n"
                "exit 0\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  makeInputs(sandbox, 4);
  for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
    sandbox.runThrough(kCleanStart, {jobs, "in/*.jpg", "out/*.png"});
    const std::string printed = readFile(sandbox.at("printed"));
    EXPECT_EQ(countOf(printed, " has been finished.\n"), 4) << jobs << "\n" << printed;
    EXPECT_EQ(countOf(printed, "interrupted"), 0) << jobs;
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(readFile(sandbox.at("out/f" + std::to_string(i) + ".png")), "converted\n") << jobs;
    }
    // The run ended while the children still ran: it did not wait for them.
    // (The last child may note itself only after the run has ended.)
    for (int wait = 0; wait < 100 && countOf(readFile(children), "\n") < 4; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::istringstream pids(readFile(children));
    int alive = 0;
    for (long pid; pids >> pid;) {
      if (::kill(static_cast<pid_t>(pid), 0) == 0) ++alive;
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    EXPECT_EQ(alive, 4) << jobs;
    writeFile(children, "");
    std::filesystem::remove_all(sandbox.at("out"));
  }
}

TEST(ConverterProcesses, EachConverterGetsOnlyItsOwnStandardStreams) {
  Sandbox sandbox;
  sandbox.addConverter("convert");
  makeInputs(sandbox, 10);
  sandbox.setEnv("FAKECONV_FDS", sandbox.at("fds"));
  sandbox.setEnv("FAKECONV_SLEEP_MS", "20-80");
  sandbox.runThrough(kCleanStart, {"-jobs=5", "in/*.jpg", "out/*.png"});
  const std::string printed = readFile(sandbox.at("printed"));
  EXPECT_EQ(countOf(printed, " has been finished.\n"), 10) << printed;
  // One line per converter, naming no descriptor beyond the three.
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "fds:\n";
  EXPECT_EQ(readFile(sandbox.at("fds")), expected);
}

// The -report= file is open for the whole run; no converter may hold it,
// one at a time or side by side.
TEST(ConverterProcesses, NoConverterInheritsTheReportFile) {
  for (const char* jobs : {"-jobs=1", "-jobs=4"}) {
    Sandbox sandbox;
    sandbox.addConverter("convert");
    makeInputs(sandbox, 6);
    sandbox.setEnv("FAKECONV_FDS", sandbox.at("fds"));
    sandbox.runThrough(kCleanStart, {jobs, "-report=run.jsonl", "in/*.jpg", "out/*.png"});
    const std::string printed = readFile(sandbox.at("printed"));
    EXPECT_EQ(countOf(printed, " has been finished.\n"), 6) << jobs << "\n" << printed;
    EXPECT_EQ(countOf(readFile(sandbox.at("run.jsonl")), "\"finished\""), 6) << jobs;
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += "fds:\n";
    EXPECT_EQ(readFile(sandbox.at("fds")), expected) << jobs;
  }
}

TEST(ConverterProcesses, FewDescriptorsBoundTheConvertersAtOnce) {
  // 40 descriptors cannot hold 50 converters' captured output: the run
  // starts as many as fit, and every file is converted.
  Sandbox sandbox;
  sandbox.addConverter("convert");
  makeInputs(sandbox, 60);
  sandbox.setEnv("FAKECONV_SLEEP_MS", "10-40");
  const RunResult result =
      sandbox.runThrough({"/bin/sh", "-c", "ulimit -n 40 && exec \"$0\" \"$@\""},
                         {"-jobs=50", "in/*.jpg", "out/*.png"});
  EXPECT_EQ(countOf(result.output, " has been finished.\n"), 60) << result.output;
  EXPECT_EQ(result.output.find("Too many open files"), std::string::npos) << result.output;
}
