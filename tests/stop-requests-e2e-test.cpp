// SPDX-License-Identifier: Apache-2.0
// A run that is told to stop, by a signal or by a reader of its output
// that goes away, ends its converters, removes what they left unfinished
// and says so; nothing partial stays for the next run to skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

// Twelve inputs in in/ whose converter writes "partial" into its output first and
// the finished output after sleepMs.
void prepareSlowBatch(Sandbox& sandbox, const char* sleepMs) {
  sandbox.addConverter("convert");
  makeDirectories(sandbox.at("in"));
  for (int i = 1; i <= 12; ++i) writeFile(sandbox.at("in/f" + std::to_string(i) + ".jpg"), "x");
  sandbox.setEnv("FAKECONV_PARTIAL", "1");
  sandbox.setEnv("FAKECONV_SLEEP_MS", sleepMs);
}

// The outputs left, each of which must be finished.
std::vector<std::string> partialOutputs(const Sandbox& sandbox) {
  std::vector<std::string> partial;
  if (!fs::exists(sandbox.at("out"))) return partial;
  for (const auto& entry : fs::directory_iterator(sandbox.at("out"))) {
    if (readFile(entry.path().string()) == "partial\n") partial.push_back(entry.path().string());
  }
  return partial;
}

}  // namespace

TEST(StopRequests, AReaderThatGoesAwayStopsTheRunWithoutPartialOutputs) {
  for (const char* jobs : {"-jobs=1", "-jobs=3"}) {
    Sandbox sandbox;
    prepareSlowBatch(sandbox, "200");
    // Talkative converters fill the pipe soon after head has gone.
    sandbox.setEnv("FAKECONV_BYTES", "20000");
    const RunResult result =
        sandbox.runThrough({"/bin/sh", "-c", "\"$0\" \"$@\" | /usr/bin/head -2 >/dev/null; exit 0"},
                           {jobs, "in/*.jpg", "out/*.png"});
    EXPECT_EQ(partialOutputs(sandbox), std::vector<std::string>()) << jobs;
    // The run ended long before every file could be converted.
    EXPECT_LT(sandbox.calls().size(), 12u) << jobs;
  }
}

TEST(StopRequests, ATermSignalAtAnyMomentEndsTheRunWithItsClosingLines) {
  // Sent while a converter runs, between two, or while outputs are tested
  // for existence: each ends the same way. The delay counts from the
  // program's first line, by which it has taken over its stop requests.
  for (const char* delay : {"0", "0.3", "0.7"}) {
    for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
      // Twelve files of 200 ms: the run outlasts every delay at -jobs=2.
      Sandbox sandbox;
      prepareSlowBatch(sandbox, "200");
      const RunResult result =
          sandbox.runThrough({"/bin/sh", "-c",
                              std::string("\"$0\" \"$@\" >printed 2>&1 & p=$!; "
                                          "while [ ! -s printed ]; do /bin/sleep 0.01; done; "
                                          "/bin/sleep ") +
                                  delay + "; kill -TERM $p; wait $p"},
                             {jobs, "in/*.jpg", "out/*.png"});
      const std::string printed = readFile(sandbox.at("printed"));
      const std::string why = std::string(jobs) + " after " + delay + " s";
      EXPECT_NE(printed.find("Error: The run was interrupted; the files not yet started "
                             "were not converted!\n"),
                std::string::npos)
          << why << "\n"
          << printed;
      EXPECT_TRUE(!printed.empty() && printed.back() == '\n') << why;
      EXPECT_EQ(result.exitStatus, 1) << why;
      EXPECT_EQ(partialOutputs(sandbox), std::vector<std::string>()) << why;
    }
  }
}

TEST(StopRequests, AProgramStartedWithSignalsBlockedStillWaitsAndStops) {
  // Some shells and services start programs with SIGCHLD and SIGTERM
  // blocked; the waits unblock them all the same. The stop request comes
  // once the first file has been finished, which takes a wait that saw
  // its converter end.
  Sandbox sandbox;
  prepareSlowBatch(sandbox, "300");
  sandbox.runThrough(
      {"/usr/bin/perl", "-e",
       "use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGCHLD, SIGTERM));"
       "my $p = fork(); if (!$p) { open(STDOUT, '>', 'printed'); exec @ARGV; }"
       "sub printed { open(my $f, '<', 'printed') or return ''; local $/; my $t = <$f>; $t }"
       "select(undef, undef, undef, 0.01) until printed() =~ /has been finished/;"
       "kill 'TERM', $p; waitpid($p, 0);"},
      {"-jobs=2", "in/*.jpg", "out/*.png"});
  const std::string printed = readFile(sandbox.at("printed"));
  EXPECT_NE(printed.find("has been finished.\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Error: The run was interrupted; the files not yet started "
                         "were not converted!\n"),
            std::string::npos)
      << printed;
}
