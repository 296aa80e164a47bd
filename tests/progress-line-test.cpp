// SPDX-License-Identifier: Apache-2.0
// The status line: its texts, and on a real terminal (a pseudo-terminal)
// that it never mixes with the program's or the converters' lines and
// leaves one summary line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/progress-line.h"

TEST(ProgressLine, Texts) {
  EXPECT_EQ(elapsedText(0.04), "0.0s");
  EXPECT_EQ(elapsedText(9.94), "9.9s");
  EXPECT_EQ(elapsedText(12.7), "12s");
  EXPECT_EQ(elapsedText(65), "1m05s");
  EXPECT_EQ(elapsedText(3725), "1h02m05s");

  ProgressCounts counts;
  counts.converted = 3;
  counts.skipped = 2;
  counts.failed = 1;
  counts.running = 2;
  EXPECT_EQ(progressText(counts, 1.5), "3 converted, 2 skipped, 1 failed, 2 running, 1.5s");
  EXPECT_EQ(summaryText(counts, 1.5), "3 converted, 2 skipped, 1 failed in 1.5s");
  counts.total = 10;
  EXPECT_EQ(progressText(counts, 1.5),
            "3 converted, 2 skipped, 1 failed, 2 running, 6 of 10, 1.5s, about 1.0s left");

  // The time left: the time so far over the inputs done, times those to
  // come; none before the first is done, after the last, or with -n.
  struct TimeLeftCase {
    int converted, skipped, failed, total;
    double seconds;
    const char* text;
  };
  const TimeLeftCase timeLeft[] = {
      {1, 0, 0, 4, 2.0,
       "1 converted, 0 skipped, 0 failed, 0 running, 1 of 4, 2.0s, about 6.0s left"},
      {2, 6, 0, 16, 4.0,
       "2 converted, 6 skipped, 0 failed, 0 running, 8 of 16, 4.0s, about 4.0s left"},
      {0, 0, 3, 303, 12.0,
       "0 converted, 0 skipped, 3 failed, 0 running, 3 of 303, 12s, about 20m00s left"},
      {0, 0, 0, 4, 2.0, "0 converted, 0 skipped, 0 failed, 0 running, 0 of 4, 2.0s"},
      {3, 1, 0, 4, 2.0, "3 converted, 1 skipped, 0 failed, 0 running, 4 of 4, 2.0s"},
      {3, 0, 0, -1, 2.0, "3 converted, 0 skipped, 0 failed, 0 running, 2.0s"},
  };
  for (const TimeLeftCase& c : timeLeft) {
    ProgressCounts at;
    at.converted = c.converted;
    at.skipped = c.skipped;
    at.failed = c.failed;
    at.total = c.total;
    EXPECT_EQ(progressText(at, c.seconds), c.text);
  }

  ProgressCounts preview;
  preview.dryRun = true;
  preview.wouldBeConverted = 4;
  preview.skipped = 1;
  preview.total = 6;
  EXPECT_EQ(progressText(preview, 0.2), "4 would be converted, 1 skipped, 0 failed, 5 of 6, 0.2s");
  EXPECT_EQ(summaryText(preview, 0.2), "4 would be converted, 1 skipped, 0 failed in 0.2s");
}

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "engines/converter-names.h"
#include "support/batch-lines.h"
#include "support/test-support.h"

namespace {

// Where standard output goes while standard error is the terminal.
enum class Output { Terminal, Pipe, File };

struct TerminalRun {
  std::string terminal;  // what reached the terminal
  std::string output;    // standard output, when it went to a pipe or a file
  int exitStatus = -1;
  // With a Resize: where terminal stood once the program had had the time
  // to see the new width; npos when the resize never happened.
  std::string::size_type resized = std::string::npos;
};

// The terminal made columns wide once it shows trigger.
struct Resize {
  std::string trigger;
  unsigned short columns;
};

// Runs brovanta with args in sandbox's work directory with standard error
// on a new pseudo-terminal of 200 columns, and standard output where
// output says (a file: "stdout.txt" in the sandbox's root).
TerminalRun runOnTerminal(const Sandbox& sandbox, const std::vector<std::string>& args,
                          Output output, const Resize* resize = nullptr) {
  TerminalRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const std::string slaveName = ::ptsname(master);
  struct winsize size = {};
  size.ws_row = 50;
  size.ws_col = 200;
  ::ioctl(master, TIOCSWINSZ, &size);
  int pipe[2];
  if (::pipe(pipe) != 0) return run;

  const std::string file = sandbox.root() + "/stdout.txt";
  const std::string program = brovantaPath();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : sandbox.environment()) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slaveName.c_str(), O_RDWR);
    if (slave < 0) ::_exit(126);
    const int toFile =
        output == Output::File ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    ::dup2(slave, 0);
    ::dup2(output == Output::Terminal ? slave : output == Output::Pipe ? pipe[1] : toFile, 1);
    ::dup2(slave, 2);
    ::close(pipe[0]);
    ::close(pipe[1]);
    ::close(master);
    // The program starts as from a shell, whatever this process blocks.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(sandbox.work().c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe[1]);
  pollfd fds[2] = {{master, POLLIN, 0}, {pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.terminal, &run.output};
  int open = 2;
  // The new size reaches the program as SIGWINCH; what it draws from 200
  // ms later on was drawn knowing it.
  std::chrono::steady_clock::time_point resizedAt;
  bool resized = false;
  while (open > 0) {
    if (resize != nullptr && !resized && run.terminal.find(resize->trigger) != std::string::npos) {
      size.ws_col = resize->columns;
      ::ioctl(master, TIOCSWINSZ, &size);
      resizedAt = std::chrono::steady_clock::now();
      resized = true;
    }
    if (resized && run.resized == std::string::npos &&
        std::chrono::steady_clock::now() - resizedAt >= std::chrono::milliseconds(200)) {
      run.resized = run.terminal.size();
    }
    if (::poll(fds, 2, resized ? 50 : 20000) <= 0) {
      if (errno == EINTR || resized) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        // The terminal ends with EIO once no process holds it.
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (output == Output::File) run.output = readFile(file);
  return run;
}

// What a terminal shows after bytes: "\r" goes back to the start of the
// line, "\n" down one line; the rows without their trailing blanks.
std::vector<std::string> screenRows(const std::string& bytes) {
  std::vector<std::string> rows(1);
  std::string::size_type column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back(column, ' ');
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> split;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    split.push_back(text.substr(start, end - start));
  }
  return split;
}

// Five inputs: a.ps and e.ps converted, b.ps skipped, c.ps failing, d.ps
// converted; each converter writes a line to standard output and one to
// standard error.
void prepareBatch(Sandbox& sandbox) {
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  makeDirectories(sandbox.at("out"));
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    writeFile(sandbox.at(std::string("in/") + name + ".ps"), kOnePage);
  }
  writeFile(sandbox.at("out/b.png"), "made before");
  sandbox.setEnv("FAKECONV_TALK", "1");
  sandbox.setEnv("FAKECONV_SLEEP_MS", "30");
  sandbox.setEnv("FAKECONV_FAIL_ON", "c.ps");
  sandbox.setEnv("FAKECONV_EXIT", "2");
}

}  // namespace

TEST(ProgressLine, OnATerminalItNeverMixesWithOtherLinesAndLeavesASummary) {
  for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
    SCOPED_TRACE(jobs);
    const std::vector<std::string> args = {jobs, "-gs", "in/*.ps", "out/*.png"};
    // Without a terminal: no status line; the same run with both streams
    // in one pipe gives the lines in the order a terminal shows them.
    RunResult plain;
    RunResult merged;
    {
      Sandbox sandbox;
      prepareBatch(sandbox);
      plain = sandbox.run(args);
      EXPECT_EQ(plain.errors.find("converted,"), std::string::npos) << plain.errors;
    }
    {
      Sandbox sandbox;
      prepareBatch(sandbox);
      merged = sandbox.runThrough({"/bin/sh", "-c", "\"$0\" \"$@\" 2>&1"}, args);
    }

    Sandbox sandbox;
    prepareBatch(sandbox);
    const TerminalRun run = runOnTerminal(sandbox, args, Output::Terminal);
    EXPECT_EQ(run.exitStatus, 1);
    // The line was there while the run went on, with the count of the
    // listing.
    EXPECT_NE(run.terminal.find(" running, "), std::string::npos) << run.terminal;
    EXPECT_NE(run.terminal.find(" of 5, "), std::string::npos) << run.terminal;
    std::vector<std::string> rows = screenRows(run.terminal);
    ASSERT_FALSE(rows.empty());
    const std::string summary = rows.back();
    rows.pop_back();
    EXPECT_EQ(rows, lines(merged.output));
    EXPECT_EQ(summary.compare(0, 36, "3 converted, 1 skipped, 1 failed in "), 0) << summary;

    // Standard output into a file keeps every byte it has without a
    // terminal; the terminal shows the converters' errors, the line and
    // the summary.
    Sandbox toFile;
    prepareBatch(toFile);
    TerminalRun split = runOnTerminal(toFile, args, Output::File);
    EXPECT_EQ(split.output, plain.output);
    EXPECT_NE(split.terminal.find(" running, "), std::string::npos) << split.terminal;
    rows = screenRows(split.terminal);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().compare(0, 36, "3 converted, 1 skipped, 1 failed in "), 0) << rows.back();
    rows.pop_back();
    EXPECT_EQ(rows, lines(plain.errors));

    // Into a pipe (| tee) standard output keeps every byte as well, and
    // the terminal shows the line all the same (drawn once the pipe's
    // reader has read what it holds) and the summary.
    Sandbox piped;
    prepareBatch(piped);
    split = runOnTerminal(piped, args, Output::Pipe);
    EXPECT_EQ(split.output, plain.output);
    rows = screenRows(split.terminal);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().compare(0, 36, "3 converted, 1 skipped, 1 failed in "), 0) << rows.back();
    rows.pop_back();
    EXPECT_EQ(rows, lines(plain.errors));
  }
}

// The pieces a terminal shows on one row each, between "\r" and "\n".
std::vector<std::string> rowPieces(const std::string& bytes) {
  std::vector<std::string> pieces(1);
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!pieces.back().empty()) pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// Every " N of M, " the line showed, in order.
std::vector<std::string> countsShown(const std::string& terminal) {
  std::vector<std::string> shown;
  for (const std::string& piece : rowPieces(terminal)) {
    const std::string::size_type of = piece.find(" of ");
    if (of == std::string::npos) continue;
    const std::string::size_type start = piece.rfind(", ", of);
    const std::string::size_type end = piece.find(',', of);
    if (start == std::string::npos || end == std::string::npos) continue;
    const std::string count = piece.substr(start + 2, end - start - 2);
    if (shown.empty() || shown.back() != count) shown.push_back(count);
  }
  return shown;
}

// A run with -s counts the inputs of the whole tree before it starts, as
// its walk takes them: every matching file of every directory it enters,
// not a directory of a matching name, the output directory inside the
// tree, or a directory reached again through a link. The line counts up
// to that total, with the time left on the way, whether standard output
// is the terminal, a file or a pipe.
TEST(ProgressLine, ATreeRunCountsItsInputsFirst) {
  for (const Output output : {Output::Terminal, Output::File, Output::Pipe}) {
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    for (const char* name : {"in/a.ps", "in/sub/b.ps", "in/sub/deeper/c.ps", "in/sub/deeper/d.ps",
                             "in/out/old.ps", "in/sub/notes.txt"}) {
      makeDirectories(sandbox.at(name).substr(0, sandbox.at(name).rfind('/')));
      writeFile(sandbox.at(name), kOnePage);
    }
    makeDirectories(sandbox.at("in/folder.ps"));
    ASSERT_EQ(::symlink("../sub", sandbox.at("in/sub/deeper/up").c_str()), 0);
    const TerminalRun run =
        runOnTerminal(sandbox, {"-s", "-gs", "in/*.ps", "in/out/*.png"}, output);
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.terminal;
    // Into a pipe the line waits for the pipe's reader, which may read
    // only after the run: what it shows then is the same count.
    const std::vector<std::string> counts = countsShown(run.terminal);
    for (const std::string& count : counts) EXPECT_EQ(count.substr(1), " of 4") << count;
    if (output != Output::Pipe) {
      ASSERT_FALSE(counts.empty()) << run.terminal;
      EXPECT_EQ(counts.front(), "0 of 4") << run.terminal;
      EXPECT_EQ(counts.back(), "4 of 4") << run.terminal;
      EXPECT_NE(run.terminal.find(" left"), std::string::npos) << run.terminal;
    }
    const std::vector<std::string> rows = screenRows(run.terminal);
    ASSERT_FALSE(rows.empty());
    const std::string summary = "4 converted, 0 skipped, 0 failed in ";
    EXPECT_EQ(rows.back().compare(0, summary.size(), summary), 0) << rows.back();
  }
}

// Made narrower during the run, the terminal gets a line of its new width:
// each draw, and the blanks that take one away, fit in a row, so that none
// wraps and leaves a row of fragments behind.
TEST(ProgressLine, FollowsTheTerminalsWidthAsItChanges) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  for (int i = 10; i < 22; ++i) writeFile(sandbox.at("in/f" + std::to_string(i) + ".ps"), kOnePage);
  sandbox.setEnv("FAKECONV_SLEEP_MS", "80");
  // "0 converted, 0 skipped, 0 failed, 1 running, 0 of 12, 0.1s" is longer.
  const Resize narrower = {" running, ", 50};
  const TerminalRun run =
      runOnTerminal(sandbox, {"-gs", "in/*.ps", "out/*.png"}, Output::File, &narrower);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  ASSERT_NE(run.resized, std::string::npos) << run.terminal;
  bool longer = false;
  for (const std::string& piece : rowPieces(run.terminal.substr(0, run.resized))) {
    longer = longer || piece.size() > 49;
  }
  EXPECT_TRUE(longer) << run.terminal;
  int cut = 0;  // draws after the change, cut to the new width
  for (const std::string& piece : rowPieces(run.terminal.substr(run.resized))) {
    EXPECT_LE(piece.size(), 49u) << piece;
    if (piece.size() == 49 && piece.find(" converted, ") != std::string::npos) ++cut;
  }
  EXPECT_GT(cut, 0) << run.terminal;
  const std::vector<std::string> rows = screenRows(run.terminal);
  ASSERT_FALSE(rows.empty());
  const std::string summary = "12 converted, 0 skipped, 0 failed in ";
  EXPECT_EQ(rows.back().compare(0, summary.size(), summary), 0) << rows.back();
}

#endif  // _WIN32
