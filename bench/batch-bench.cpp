// SPDX-License-Identifier: Apache-2.0
// What a directory batch costs, measured on the built program against the
// plainest tools that do the same underlying work, in the same run:
//
// SkipRerun/N: a rerun over a generated tree of N inputs, 100 to a
//   directory, whose outputs all exist, so every file is only skipped.
//   Timed beside `find` walking the same input tree and the tree of the
//   outputs, printing the size of every entry: the least a rerun does is
//   list the inputs and look at each output (an empty one is no finished
//   output). Counters: find_ms, x_find (the program's time over find's,
//   goal 1.2 at most), x_find_cpu (the same for CPU time, steadier on a
//   busy machine) and maxrss_kib (the program's peak resident memory; with
//   100 files to a directory it should not follow N).
// SkipRerunRecorded/N: the same rerun over a tree whose outputs the
//   program converted itself (with the converter of OneByteConverter), so
//   that each output directory holds the record of its conversions and no
//   input is opened. Counters as SkipRerun's (x_find, goal 1.2 at most).
// PerFileOverhead/N: N single-page PostScript inputs converted by a
//   converter that exits 0 at once (a copy of /bin/true under
//   Ghostscript's name). Timed beside a shell loop that starts the same
//   program directly N times with similar arguments. Counters: loop_ms,
//   x_loop, x_loop_cpu (CPU time of each run with all it started).
//
// PerFileOverheadTwoJobs/N: the same at -jobs=2 against -jobs=1 (x_jobs1,
//   at most 1).
// OneByteConverter/N: N single-page inputs converted by a converter that
//   writes one byte (bench/one-byte-converter.cpp), so every conversion
//   finishes; timed beside a bare loop in this process that starts the
//   same converter with posix_spawn for each file (x_spawn, goal 1.2).
// BigOutputDirectory/N: N two-page inputs converted into an output
//   directory that holds 50,000 other files, beside the same conversions
//   into an empty one (x_empty, goal 1.3): a conversion must not cost more
//   in a bigger directory.
// PdfRerun/N: a rerun over N PDFs of 64 MiB (three pages, padded with an
//   unreferenced stream that is a hole of the file, so the disk holds
//   little) whose pages all exist; timed beside a shell loop that tests
//   each expected output (x_loop, goal 5). read_kib_per_file: what the run
//   read, by the kernel's count of the process, over N.
// DryRun/N: -n over N inputs that would all be converted, against the
//   skip-mode rerun over the same inputs (x_skip, at most 1.5).
// SleepingConverter and GhostscriptManPages: conversions side by side; see
//   each below.
// GroupedThumbnails/TYPE: 60 small images of one type (made by the real
//   ImageMagick from its built-in pictures) to 128-pixel PNG thumbnails,
//   -group -jobs=2 against mogrify run directly on them all (x_mogrify,
//   goal 0.8 at most) and against the same run without -group
//   (x_ungrouped, for the record).
// GroupedManPages: the 20 man pages of GhostscriptManPages to PNG pages,
//   -group -jobs=2 against GNU parallel -j2 running one Ghostscript per
//   file (x_parallel, goal 0.5 at most) and against the run without -group
//   (x_ungrouped).
// LargePdfGrouped: one PDF of 300 pages (the man pages again, through
//   Ghostscript's PDF writer) to PNG pages at -r36, with -group against
//   without it (x_ungrouped, goal 1.0 at most: a lone file is no slower
//   grouped).
// These run the real converters (PATH=/usr/bin:/bin), and groff and GNU
// parallel for their inputs and references.
//
// Every child writes its standard output to the null device. The trees
// are made under TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFilesPerDirectory = 100;
// Directories of the tree: groups of one directory and its 24 subdirectories.
constexpr int kGroupSize = 25;
const char kOnePage[] = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n";

struct ChildRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time, the child's own children included
  long maxrssKib = 0;
  int exitStatus = -1;
  long long readBytes = -1;  // the kernel's rchar of the process itself; -1 when unknown
};

// The bytes the ended, not yet reaped process pid read through read(2)
// and its kin, from /proc; -1 when unknown.
long long bytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// Runs argv (argv[0] looked up along PATH) with standard output going to
// outputPath, and waits for it.
ChildRun runChild(const std::vector<std::string>& args, const char* outputPath = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::close(out);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return run;
  // Left unreaped for a moment, so that its counters can still be read.
  siginfo_t ended;
  if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) == 0) {
    run.readBytes = bytesRead(pid);
  }
  int status = 0;
  struct rusage usage;
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.maxrssKib = usage.ru_maxrss;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

void touch(const std::string& path, const char* content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

std::string twoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Counts the lines of a file that hold piece.
long countLines(const std::string& path, const char* piece) {
  std::ifstream file(path);
  std::string line;
  long count = 0;
  while (std::getline(file, line)) count += line.find(piece) != std::string::npos;
  return count;
}

// A scratch directory with a bin directory, holding the do-nothing
// converter, that leads PATH for every child.
class Workspace {
 public:
  Workspace() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    std::string pattern = base + "/brovanta-batch-bench-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data()) == nullptr) return;
    root_ = text.data();
    std::error_code error;
    fs::create_directory(root_ + "/bin", error);
    fs::copy_file("/bin/true", bin(), error);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (root_ + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    // Commands run through the built-in interpreter, not a shell.
    ::unsetenv("COMSPEC");
  }
  ~Workspace() {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  bool ok() const { return !root_.empty() && fs::exists(bin()); }
  std::string bin() const { return root_ + "/bin/gs"; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

Workspace* workspace = nullptr;

// A command that brovanta's time is set against, the status it must end
// with, and the name of its counters.
struct Reference {
  std::string name;
  std::vector<std::string> command;
  int status = 0;
};

// Runs each reference command and brovanta in turn, once each per
// iteration, timing brovanta. Both sides of every iteration go into the
// counters NAME_ms (the reference's mean wall time), x_NAME and x_NAME_cpu
// (brovanta's wall and CPU time over the reference's). Returns the largest
// resident size of brovanta's runs in KiB, or -1 after a failed run
// (brovanta must end with brovantaStatus: 1 where every conversion fails).
long compareWithReferences(benchmark::State& state, const std::vector<std::string>& brovanta,
                           const std::vector<Reference>& references, int brovantaStatus = 0) {
  double seconds = 0;
  double cpuSeconds = 0;
  std::vector<double> referenceSeconds(references.size());
  std::vector<double> referenceCpuSeconds(references.size());
  long maxrss = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < references.size(); ++i) {
      ChildRun other = runChild(references[i].command);
      if (other.exitStatus != references[i].status) {
        state.SkipWithError(("the reference " + references[i].name + " failed").c_str());
        return -1;
      }
      referenceSeconds[i] += other.seconds;
      referenceCpuSeconds[i] += other.cpuSeconds;
    }
    ChildRun run = runChild(brovanta);
    if (run.exitStatus != brovantaStatus) {
      state.SkipWithError("a run failed");
      return -1;
    }
    seconds += run.seconds;
    cpuSeconds += run.cpuSeconds;
    if (run.maxrssKib > maxrss) maxrss = run.maxrssKib;
    state.SetIterationTime(run.seconds);
  }
  for (std::size_t i = 0; i < references.size(); ++i) {
    const std::string& name = references[i].name;
    state.counters[name + "_ms"] =
        referenceSeconds[i] / static_cast<double>(state.iterations()) * 1000;
    state.counters["x_" + name] = seconds / referenceSeconds[i];
    state.counters["x_" + name + "_cpu"] = cpuSeconds / referenceCpuSeconds[i];
  }
  return maxrss;
}

long compareWithReference(benchmark::State& state, const std::vector<std::string>& brovanta,
                          const std::vector<std::string>& reference, const std::string& name,
                          int brovantaStatus = 0) {
  return compareWithReferences(state, brovanta, {{name, reference, 0}}, brovantaStatus);
}

// The same brovanta command with "-jobs=N" in front of its arguments.
std::vector<std::string> withJobs(std::vector<std::string> command, int jobs) {
  command.insert(command.begin() + 1, "-jobs=" + std::to_string(jobs));
  return command;
}

// ---- Skip-mode rerun ---------------------------------------------------------

// Makes root/in and root/out for files inputs, kFilesPerDirectory to each
// directory, the directories in groups of a parent and its subdirectories;
// every input has its output.
void makeSkipTree(const std::string& root, int files) {
  const int directories = files / kFilesPerDirectory;
  for (int d = 0; d < directories; ++d) {
    const int group = d / kGroupSize;
    const int member = d % kGroupSize;
    std::string relative = "g" + twoDigits(group) + "/";
    if (member != 0) relative += "s" + twoDigits(member) + "/";
    const std::string in = root + "/in/" + relative;
    const std::string out = root + "/out/" + relative;
    fs::create_directories(in);
    fs::create_directories(out);
    for (int f = 0; f < kFilesPerDirectory; ++f) {
      const std::string name = "page" + std::to_string(f);
      // One declared page: the output keeps its plain name. An empty
      // output would not count as finished.
      touch(in + name + ".ps", "%!PS-Adobe-3.0\n%%Pages: 1\n");
      touch(out + name + ".png", "x");
    }
  }
}

// Runs brovanta, a skip-mode rerun over root/in and root/out, once checked
// (every one of files inputs is skipped and nothing is run), then timed
// against find over both trees with sizes (x_find) and its largest
// resident size (maxrss_kib).
void compareSkipRerunWithFind(benchmark::State& state, const std::vector<std::string>& brovanta,
                              const std::string& root, int files) {
  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta, log.c_str());
  if (check.exitStatus != 0 || countLines(log, "exists and is skipped...") != files ||
      countLines(log, ">>>\"") != 0) {
    state.SkipWithError("the rerun did not skip every input");
    return;
  }
  const std::vector<std::string> find = {"find", root + "/in", root + "/out", "-printf", "%s\n"};
  const long maxrss = compareWithReference(state, brovanta, find, "find");
  if (maxrss < 0) return;
  state.counters["maxrss_kib"] = static_cast<double>(maxrss);
}

void BM_SkipRerun(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = workspace->root() + "/skip" + std::to_string(files);
  if (!fs::exists(root)) makeSkipTree(root, files);
  const std::vector<std::string> brovanta = {BROVANTA_EXE, "-s", "-gs", root + "/in/*.ps",
                                             root + "/out/*.png"};
  compareSkipRerunWithFind(state, brovanta, root, files);
}

// DryRun/N: -n over the inputs of a skip tree into an output tree that does
// not exist, so that every input would be converted: listed, tested,
// counted and its command composed and printed, with nothing run. Timed
// beside the skip-mode rerun over the same inputs into the tree of their
// outputs. Counters: skip_ms, x_skip (goal: 1.5 at most), x_skip_cpu.
void BM_DryRun(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = workspace->root() + "/dry" + std::to_string(files);
  if (!fs::exists(root)) makeSkipTree(root, files);
  const std::vector<std::string> rerun = {BROVANTA_EXE, "-s", "-gs", root + "/in/*.ps",
                                          root + "/out/*.png"};
  const std::vector<std::string> dryRun = {BROVANTA_EXE,       "-n", "-s", "-gs", root + "/in/*.ps",
                                           root + "/new/*.png"};

  const std::string log = root + ".log";
  ChildRun check = runChild(dryRun, log.c_str());
  if (check.exitStatus != 0 || countLines(log, "would be converted.") != files ||
      fs::exists(root + "/new")) {
    state.SkipWithError("-n did not show every conversion, or made a directory");
    return;
  }
  check = runChild(rerun, log.c_str());
  if (check.exitStatus != 0 || countLines(log, "exists and is skipped...") != files) {
    state.SkipWithError("the rerun did not skip every input");
    return;
  }
  compareWithReference(state, dryRun, rerun, "skip");
}

// ---- Per-file overhead -------------------------------------------------------

// The tree of one-page inputs that the per-file benchmarks share, made on
// first use. Returns its root.
std::string perFileTree(int files) {
  const std::string root = workspace->root() + "/each" + std::to_string(files);
  if (!fs::exists(root)) {
    fs::create_directories(root + "/in");
    fs::create_directories(root + "/out");
    for (int f = 0; f < files; ++f) touch(root + "/in/page" + std::to_string(f) + ".ps", kOnePage);
  }
  return root;
}

void BM_PerFileOverhead(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = perFileTree(files);
  const std::vector<std::string> brovanta = {BROVANTA_EXE, "-gs", root + "/in/*.ps",
                                             root + "/out/*.png"};
  // The same program started directly for every input, with the arguments
  // Ghostscript would get.
  const std::string script =
      "for f in \"$1\"/in/*.ps; do \"$0\" -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m "
      "\"-sOutputFile=$1/out/page.png\" \"$f\"; done";
  const std::vector<std::string> loop = {"sh", "-c", script, workspace->bin(), root};

  // One checked run first: the converter writes nothing, so every input is
  // run on every run (and reported as writing nothing).
  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta, log.c_str());
  if (check.exitStatus != 1 || countLines(log, ">>>\"") != files) {
    state.SkipWithError("the run did not start the converter for every input");
    return;
  }

  compareWithReference(state, brovanta, loop, "loop", 1);
}

// The same at -jobs=2, set against -jobs=1: side by side, the program's
// own cost per file must not grow.
void BM_PerFileOverheadTwoJobs(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = perFileTree(files);
  const std::vector<std::string> brovanta = {BROVANTA_EXE, "-gs", root + "/in/*.ps",
                                             root + "/out/*.png"};
  const std::string log = root + ".jobs.log";
  ChildRun check = runChild(withJobs(brovanta, 2), log.c_str());
  if (check.exitStatus != 1 || countLines(log, ">>>\"") != files) {
    state.SkipWithError("the run did not start the converter for every input");
    return;
  }
  compareWithReferences(state, withJobs(brovanta, 2), {{"jobs1", withJobs(brovanta, 1), 1}}, 1);
}

// ---- What a conversion costs beyond its converter --------------------------

// A directory root/bin holding the one-byte converter as gs, and the
// environment word that puts it first on PATH.
std::string oneByteBin(const std::string& root) {
  const std::string bin = root + "/bin";
  if (!fs::exists(bin + "/gs")) {
    fs::create_directories(bin);
    fs::copy_file(BROVANTA_ONE_BYTE_CONVERTER, bin + "/gs");
  }
  return "PATH=" + bin + ":/usr/bin:/bin";
}

void BM_SkipRerunRecorded(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = workspace->root() + "/recorded" + std::to_string(files);
  const std::vector<std::string> brovanta = {BROVANTA_EXE, "-s", "-gs", root + "/in/*.ps",
                                             root + "/out/*.png"};
  const std::string log = root + ".log";
  if (!fs::exists(root)) {
    makeSkipTree(root, files);
    // Every output converted again by the program, which records it.
    const std::vector<std::string> convert = {"env",        oneByteBin(root),  BROVANTA_EXE,
                                              "-overwrite", "-jobs=2",         "-s",
                                              "-gs",        root + "/in/*.ps", root + "/out/*.png"};
    ChildRun made = runChild(convert, log.c_str());
    if (made.exitStatus != 0 || countLines(log, "has been finished.") != files) {
      state.SkipWithError("the program did not convert every input");
      return;
    }
  }
  compareSkipRerunWithFind(state, brovanta, root, files);
}

extern "C" char** environ;

// Starts program with args by posix_spawn and waits for it; false when it
// could not be started or did not end with 0.
bool spawnAndWait(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return failed == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void BM_OneByteConverter(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = workspace->root() + "/onebyte" + std::to_string(files);
  const std::string path = oneByteBin(root);
  if (!fs::exists(root + "/in")) {
    fs::create_directories(root + "/in");
    for (int f = 0; f < files; ++f) touch(root + "/in/page" + std::to_string(f) + ".ps", kOnePage);
  }
  const std::vector<std::string> brovanta = {
      "env", path, BROVANTA_EXE, "-overwrite", "-gs", root + "/in/*.ps", root + "/out/*.png"};
  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta, log.c_str());
  if (check.exitStatus != 0 || countLines(log, "has been finished.") != files) {
    state.SkipWithError("the run did not convert every input");
    return;
  }
  // The commands that the program starts, with the same arguments.
  std::vector<std::vector<std::string>> commands;
  for (int f = 0; f < files; ++f) {
    const std::string name = "page" + std::to_string(f);
    commands.push_back({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                        "-sOutputFile=" + root + "/out/" + name + ".png",
                        root + "/in/" + name + ".ps"});
  }
  const std::string converter = root + "/bin/gs";
  double seconds = 0;
  double spawnSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& command : commands) {
      if (!spawnAndWait(converter, command)) {
        state.SkipWithError("the converter failed in the loop");
        return;
      }
    }
    spawnSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ChildRun run = runChild(brovanta);
    if (run.exitStatus != 0) {
      state.SkipWithError("a run failed");
      return;
    }
    seconds += run.seconds;
    state.SetIterationTime(run.seconds);
  }
  state.counters["spawn_ms"] = spawnSeconds / static_cast<double>(state.iterations()) * 1000;
  state.counters["x_spawn"] = seconds / spawnSeconds;
}

void BM_BigOutputDirectory(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = workspace->root() + "/bigdir" + std::to_string(files);
  const std::string path = oneByteBin(root);
  if (!fs::exists(root + "/in")) {
    fs::create_directories(root + "/in");
    fs::create_directories(root + "/empty");
    fs::create_directories(root + "/full");
    for (int f = 0; f < files; ++f) {
      touch(root + "/in/doc" + std::to_string(f) + "-.ps", "%!PS-Adobe-3.0\n%%Pages: 2\n");
    }
    for (int f = 0; f < 50000; ++f) touch(root + "/full/other" + std::to_string(f) + ".png", "");
  }
  auto brovanta = [&](const char* directory) {
    return std::vector<std::string>{"env",
                                    path,
                                    BROVANTA_EXE,
                                    "-overwrite",
                                    "-gs",
                                    root + "/in/*.ps",
                                    root + "/" + directory + "/*.png"};
  };
  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta("full"), log.c_str());
  if (check.exitStatus != 0 || countLines(log, "has been finished.") != files) {
    state.SkipWithError("the run did not convert every input");
    return;
  }
  compareWithReferences(state, brovanta("full"), {{"empty", brovanta("empty"), 0}});
}

// ---- Rerun over large PDFs ---------------------------------------------------

constexpr std::uint64_t kPadding = std::uint64_t{64} << 20;

// A three-page PDF with a classic cross-reference table, and between its
// pages and the table an unreferenced stream of kPadding bytes that is a
// hole of the file.
void writePaddedPdf(const std::string& path) {
  std::ofstream file(path, std::ios::binary);
  std::string head = "%PDF-1.4\n";
  std::vector<std::uint64_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(head.size());
    head += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int page = 0; page < 3; ++page) {
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  }
  offsets.push_back(head.size());
  head += "6 0 obj\n<< /Length " + std::to_string(kPadding) + " >>\nstream\n";
  file << head;
  file.seekp(static_cast<std::streamoff>(head.size() + kPadding));
  std::string tail = "\nendstream\nendobj\n";
  const std::uint64_t xref = head.size() + kPadding + tail.size();
  tail += "xref\n0 7\n0000000000 65535 f \n";
  for (std::uint64_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                  static_cast<unsigned long long>(offset));
    tail += entry;
  }
  tail += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  file << tail;
}

void BM_PdfRerun(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = workspace->root() + "/pdfrerun" + std::to_string(files);
  const std::string path = oneByteBin(root);
  if (!fs::exists(root + "/in")) {
    fs::create_directories(root + "/in");
    fs::create_directories(root + "/out");
    for (int f = 0; f < files; ++f) {
      const std::string name = "doc" + std::to_string(1000 + f) + "-";
      writePaddedPdf(root + "/in/" + name + ".pdf");
      for (int page = 1; page <= 3; ++page) {
        touch(root + "/out/" + name + std::to_string(page) + ".png", "P");
      }
    }
  }
  const std::vector<std::string> brovanta = {
      "env", path, BROVANTA_EXE, "-gs", root + "/in/*.pdf", root + "/out/*.png"};
  const std::string script =
      "for f in \"$0\"/in/*.pdf; do b=${f##*/}; b=${b%.pdf}; "
      "[ -e \"$0/out/${b}1.png\" ] && [ -e \"$0/out/${b}3.png\" ] || exit 1; done";
  const std::vector<std::string> loop = {"sh", "-c", script, root};

  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta, log.c_str());
  if (check.exitStatus != 0 || countLines(log, "exists and is skipped...") != files) {
    state.SkipWithError("the rerun did not skip every input");
    return;
  }
  compareWithReference(state, brovanta, loop, "loop");
  state.counters["read_kib_per_file"] =
      static_cast<double>(check.readBytes) / 1024 / static_cast<double>(files);
}

// ---- Conversions side by side ----------------------------------------------

// Writes an executable shell script.
void writeScript(const std::string& path, const std::string& text) {
  touch(path, text.c_str());
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// SleepingConverter: 40 inputs, a converter that sleeps 100 ms and writes
// its output (not empty: an empty one is no finished conversion); -jobs=4
// against -jobs=1. Sleeping needs no processor, so
// x_jobs1 should stay at 0.3 or below on any machine.
void BM_SleepingConverter(benchmark::State& state) {
  const std::string root = workspace->root() + "/sleep";
  if (!fs::exists(root)) {
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/in");
    writeScript(root + "/bin/gs",
                "#!/bin/sh\nsleep 0.1\nfor a in \"$@\"; do\n  case $a in -sOutputFile=*) "
                "echo page > \"${a#-sOutputFile=}\";; esac\ndone\n");
    for (int f = 0; f < 40; ++f) touch(root + "/in/page" + twoDigits(f) + ".ps", kOnePage);
  }
  const std::vector<std::string> brovanta = {"env",
                                             "PATH=" + root + "/bin:/usr/bin:/bin",
                                             BROVANTA_EXE,
                                             "-gs",
                                             "-overwrite",
                                             root + "/in/*.ps",
                                             root + "/out/*.png"};
  // Three words in front of brovanta's arguments: env, PATH=..., the program.
  auto jobs = [&](int n) {
    std::vector<std::string> command = brovanta;
    command.insert(command.begin() + 3, "-jobs=" + std::to_string(n));
    return command;
  };
  const std::string log = root + ".log";
  ChildRun check = runChild(jobs(4), log.c_str());
  if (check.exitStatus != 0 || countLines(log, "has been finished.") != 40) {
    state.SkipWithError("the run did not convert every input");
    return;
  }
  compareWithReferences(state, jobs(4), {{"jobs1", jobs(1), 0}});
}

// Makes root/in/NAME.ps from 20 man pages of this machine typeset by groff,
// several pages each; false when groff or the pages are missing.
bool makeManPages(const std::string& root) {
  fs::create_directories(root + "/in");
  const std::string script =
      "cd /usr/share/man/man1 || exit 1; n=0; for f in $(ls | LC_ALL=C sort); do "
      "case $f in *.1.gz) ;; *) continue;; esac; "
      "s=$(stat -c %s \"$f\"); [ \"$s\" -ge 6000 ] && [ \"$s\" -le 14000 ] || continue; "
      "zcat \"$f\" | groff -man -Tps > \"$0/in/${f%.1.gz}.ps\" 2>/dev/null || continue; "
      "n=$((n+1)); [ $n -ge 20 ] && exit 0; done; exit 1";
  return runChild({"sh", "-c", script, root}).exitStatus == 0;
}

// Writes the commands that a run echoed into log to path, for GNU
// parallel: one a line, without the outer double quotes that cmd would
// take away. Returns how many there were.
int writeEchoedCommands(const std::string& log, const std::string& path) {
  std::ifstream echoed(log);
  std::ofstream commands(path);
  std::string line;
  int count = 0;
  while (std::getline(echoed, line)) {
    if (line.compare(0, 4, ">>>\"") != 0) continue;
    commands << line.substr(4, line.size() - 4 - 4) << "\n";
    ++count;
  }
  return count;
}

// The file in which the program records what it wrote into a directory.
constexpr const char* kRecordName = ".brovanta-record";

// The paths of the regular files in directory, in name order, but for the
// record of what the program wrote there; none when it cannot be read.
std::vector<std::string> sortedFiles(const std::string& directory) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (entry.is_regular_file() && entry.path().filename() != kRecordName) {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// How many regular files directory holds.
long filesIn(const std::string& directory) {
  return static_cast<long>(sortedFiles(directory).size());
}

// GhostscriptManPages: the real Ghostscript turns 20 groff man pages into
// numbered PNG pages. -jobs=2 against GNU parallel -j2 running the same
// Ghostscript commands (x_parallel, goal 1.05 at most) and against -jobs=1
// (x_jobs1, goal 0.6 at most on two processors).
void BM_GhostscriptManPages(benchmark::State& state) {
  const std::string root = workspace->root() + "/man";
  if (!fs::exists(root + "/in") && !makeManPages(root)) {
    state.SkipWithError("groff or the man pages are missing");
    return;
  }
  const std::string path = "PATH=/usr/bin:/bin";
  auto brovanta = [&](int jobs) {
    return std::vector<std::string>{
        "env", path,         BROVANTA_EXE,      "-jobs=" + std::to_string(jobs),
        "-gs", "-overwrite", root + "/in/*.ps", root + "/out/*.png"};
  };
  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta(2), log.c_str());
  const int count = writeEchoedCommands(log, root + "/commands.txt");
  if (check.exitStatus != 0 || count != 20 || countLines(log, "has been finished.") != 20) {
    state.SkipWithError("the run did not convert every man page");
    return;
  }
  state.counters["pages"] = static_cast<double>(filesIn(root + "/out"));
  compareWithReferences(
      state, brovanta(2),
      {{"parallel", {"env", path, "parallel", "-j2", "-a", root + "/commands.txt"}, 0},
       {"jobs1", brovanta(1), 0}});
}

// ---- Grouped conversions -----------------------------------------------------

// The real converters, not the stand-in that leads PATH.
const char kSystemPath[] = "PATH=/usr/bin:/bin";

// Five pictures built into ImageMagick, each at twelve sizes.
constexpr int kSmallImages = 60;

// Makes root/in/PICTURE-SIZE.TYPE with the real ImageMagick: its built-in
// pictures fitted into squares of 96 to 480 pixels, stripped of what would
// record when they were written. False when ImageMagick failed.
bool makeSmallImages(const std::string& root, const std::string& type) {
  fs::create_directories(root + "/in");
  const std::string script =
      "for p in rose logo wizard netscape granite; do "
      "for s in 96 120 144 176 200 240 280 320 360 400 440 480; do "
      "convert \"$p:\" -resize \"${s}x$s\" -strip \"$0/in/$p-$s.$1\" || exit 1; done; done";
  return runChild({"env", kSystemPath, "sh", "-c", script, root, type}).exitStatus == 0;
}

// GroupedThumbnails/TYPE: 128-pixel PNG thumbnails of kSmallImages inputs
// of one type through ImageMagick, -group -jobs=2 (two mogrify processes)
// against mogrify run directly on all of them in one process (x_mogrify,
// goal 0.8 at most) and against the same run without -group, one convert
// per file (x_ungrouped, for the record).
void BM_GroupedThumbnails(benchmark::State& state, const char* type) {
  const std::string root = workspace->root() + "/thumbnails-" + type;
  if (!fs::exists(root + "/in") && !makeSmallImages(root, type)) {
    state.SkipWithError("ImageMagick could not make the images");
    return;
  }
  auto brovanta = [&](bool grouped) {
    std::vector<std::string> command = {
        "env",        kSystemPath, BROVANTA_EXE,           "-jobs=2",          "-overwrite",
        "-thumbnail", "128x128",   root + "/in/*." + type, root + "/out/*.png"};
    if (grouped) command.insert(command.begin() + 3, "-group");
    return command;
  };
  fs::create_directories(root + "/mogrify");
  std::vector<std::string> mogrify = {"env",   kSystemPath,       "mogrify",
                                      "-path", root + "/mogrify", "-format",
                                      "png",   "-thumbnail",      "128x128"};
  for (const std::string& input : sortedFiles(root + "/in")) mogrify.push_back(input);

  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta(true), log.c_str());
  if (check.exitStatus != 0 || countLines(log, "has been finished.") != kSmallImages ||
      countLines(log, ">>>Grouped ImageMagick mogrify run: ") != kSmallImages) {
    state.SkipWithError("the run did not convert every image in a group");
    return;
  }
  compareWithReferences(state, brovanta(true),
                        {{"mogrify", mogrify, 0}, {"ungrouped", brovanta(false), 0}});
}

// GroupedManPages: the man pages of GhostscriptManPages to PNG pages,
// -group -jobs=2 (two Ghostscript processes) against GNU parallel -j2
// running one Ghostscript per file, with the commands that a run without
// -group echoes (x_parallel, goal 0.5 at most), and against that run
// (x_ungrouped).
void BM_GroupedManPages(benchmark::State& state) {
  const std::string root = workspace->root() + "/man";
  if (!fs::exists(root + "/in") && !makeManPages(root)) {
    state.SkipWithError("groff or the man pages are missing");
    return;
  }
  auto brovanta = [&](bool grouped) {
    std::vector<std::string> command = {"env",
                                        kSystemPath,
                                        BROVANTA_EXE,
                                        "-jobs=2",
                                        "-gs",
                                        "-overwrite",
                                        root + "/in/*.ps",
                                        root + (grouped ? "/grouped/*.png" : "/ungrouped/*.png")};
    if (grouped) command.insert(command.begin() + 3, "-group");
    return command;
  };
  // A grouped run echoes no commands: they come from a run without -group.
  const std::string log = root + ".ungrouped.log";
  ChildRun check = runChild(brovanta(false), log.c_str());
  const int count = writeEchoedCommands(log, root + "/ungrouped-commands.txt");
  if (check.exitStatus != 0 || count != 20 || countLines(log, "has been finished.") != 20) {
    state.SkipWithError("the run without -group did not convert every man page");
    return;
  }
  const std::string groupedLog = root + ".grouped.log";
  check = runChild(brovanta(true), groupedLog.c_str());
  const long pages = filesIn(root + "/grouped");
  if (check.exitStatus != 0 || countLines(groupedLog, "has been finished.") != 20 ||
      countLines(groupedLog, ">>>Grouped Ghostscript run: ") != 20 ||
      pages != filesIn(root + "/ungrouped")) {
    state.SkipWithError("the grouped run did not convert every man page in a group");
    return;
  }
  state.counters["pages"] = static_cast<double>(pages);
  compareWithReferences(
      state, brovanta(true),
      {{"parallel",
        {"env", kSystemPath, "parallel", "-j2", "-a", root + "/ungrouped-commands.txt"},
        0},
       {"ungrouped", brovanta(false), 0}});
}

constexpr int kBookPages = 300;

// Makes root/in/book.pdf of pages pages: the man pages in manRoot/in
// four times over, through Ghostscript's PDF writer without dates or
// identifiers, cut to its first pages pages. False when Ghostscript
// failed.
bool makeBook(const std::string& root, const std::string& manRoot, int pages = kBookPages) {
  fs::create_directories(root + "/in");
  const std::string script =
      "r=$1; n=$2; set -- \"$0\"/in/*.ps; "
      "w='gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dOmitInfoDate -dOmitID -dOmitXMP'; "
      "$w \"-sOutputFile=$r/all.pdf\" \"$@\" \"$@\" \"$@\" \"$@\" && "
      "$w -dFirstPage=1 \"-dLastPage=$n\" \"-sOutputFile=$r/in/book.pdf\" \"$r/all.pdf\" && "
      "rm \"$r/all.pdf\"";
  return runChild({"env", kSystemPath, "sh", "-c", script, manRoot, root, std::to_string(pages)})
             .exitStatus == 0;
}

// LargePdfGrouped: one PDF of kBookPages pages to PNG pages at 36 dots to
// the inch, with -group (a group of one) against the same run without it
// (x_ungrouped, goal 1.0 at most: a lone file costs no more grouped).
void BM_LargePdfGrouped(benchmark::State& state) {
  const std::string manRoot = workspace->root() + "/man";
  if (!fs::exists(manRoot + "/in") && !makeManPages(manRoot)) {
    state.SkipWithError("groff or the man pages are missing");
    return;
  }
  const std::string root = workspace->root() + "/book";
  if (!fs::exists(root + "/in") && !makeBook(root, manRoot)) {
    state.SkipWithError("Ghostscript could not make the PDF");
    return;
  }
  auto brovanta = [&](bool grouped) {
    std::vector<std::string> command = {
        "env",        kSystemPath, BROVANTA_EXE,       "-gs",
        "-overwrite", "-r36",      root + "/in/*.pdf", root + "/out/*.png"};
    if (grouped) command.insert(command.begin() + 3, "-group");
    return command;
  };
  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta(true), log.c_str());
  if (check.exitStatus != 0 || countLines(log, "has been finished.") != 1 ||
      countLines(log, ">>>Grouped Ghostscript run: ") != 1 ||
      filesIn(root + "/out") != kBookPages) {
    state.SkipWithError("the grouped run did not write every page");
    return;
  }
  compareWithReferences(state, brovanta(true), {{"ungrouped", brovanta(false), 0}});
}

// ---- A document's pages shared among places ------------------------------------

constexpr int kSharedBookPages = 120;

// Makes the man pages and root/in/book.pdf of kSharedBookPages pages; false
// with the benchmark skipped when they cannot be made.
bool makeSharedBook(benchmark::State& state, const std::string& root) {
  const std::string manRoot = workspace->root() + "/man";
  if (!fs::exists(manRoot + "/in") && !makeManPages(manRoot)) {
    state.SkipWithError("groff or the man pages are missing");
    return false;
  }
  if (!fs::exists(root + "/in/book.pdf") && !makeBook(root, manRoot, kSharedBookPages)) {
    state.SkipWithError("Ghostscript could not make the PDF");
    return false;
  }
  return true;
}

// LargePdfShared: one PDF of kSharedBookPages pages to PNG pages, named
// alone with -jobs=2 (its pages shared between two Ghostscripts) against
// one gs over it (x_one_gs, goal 0.6 at most on two processors) and
// against the same run at -jobs=1 (x_jobs1, for the record).
void BM_LargePdfShared(benchmark::State& state) {
  const std::string root = workspace->root() + "/shared";
  if (!makeSharedBook(state, root)) return;
  auto brovanta = [&](int jobs) {
    return std::vector<std::string>{
        "env", kSystemPath,  BROVANTA_EXE,          "-jobs=" + std::to_string(jobs),
        "-gs", "-overwrite", root + "/in/book.pdf", root + "/out/*.png"};
  };
  fs::create_directories(root + "/one");
  const std::vector<std::string> oneGs = {"env",
                                          kSystemPath,
                                          "gs",
                                          "-q",
                                          "-dSAFER",
                                          "-dBATCH",
                                          "-dNOPAUSE",
                                          "-sDEVICE=png16m",
                                          "-sOutputFile=" + root + "/one/book%03d.png",
                                          root + "/in/book.pdf"};
  const std::string log = root + ".log";
  ChildRun check = runChild(brovanta(2), log.c_str());
  if (check.exitStatus != 0 || filesIn(root + "/out") != kSharedBookPages) {
    state.SkipWithError("the run did not write every page");
    return;
  }
  compareWithReferences(state, brovanta(2), {{"one_gs", oneGs, 0}, {"jobs1", brovanta(1), 0}});
}

// MixedBatchShared: the PDF of kSharedBookPages pages beside the 20 man
// pages made PDFs, at -jobs=2, against the same run with every document
// kept in one process by -dFirstPage=1 (x_unshared, goal 1.0 at most: a
// big document shared costs the small ones nothing).
void BM_MixedBatchShared(benchmark::State& state) {
  const std::string root = workspace->root() + "/mixed";
  if (!makeSharedBook(state, root)) return;
  const std::string manRoot = workspace->root() + "/man";
  for (const std::string& page : sortedFiles(manRoot + "/in")) {
    const std::string pdf = root + "/in/" + fs::path(page).stem().string() + ".pdf";
    if (!fs::exists(pdf) &&
        runChild({"env", kSystemPath, "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                  "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, page})
                .exitStatus != 0) {
      state.SkipWithError("Ghostscript could not make a man page's PDF");
      return;
    }
  }
  auto brovanta = [&](bool shared) {
    std::vector<std::string> command = {
        "env", kSystemPath,  BROVANTA_EXE,       "-jobs=2",
        "-gs", "-overwrite", root + "/in/*.pdf", root + "/out/*.png"};
    if (!shared) command.push_back("-dFirstPage=1");
    return command;
  };
  const std::string log = root + ".log";
  if (runChild(brovanta(true), log.c_str()).exitStatus != 0 ||
      countLines(log, "has been finished.") != 21) {
    state.SkipWithError("the run did not convert every document");
    return;
  }
  compareWithReferences(state, brovanta(true), {{"unshared", brovanta(false), 0}});
}

}  // namespace

BENCHMARK(BM_SkipRerun)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipRerunRecorded)
    ->Arg(50000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DryRun)->Arg(10000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerFileOverhead)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerFileOverheadTwoJobs)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneByteConverter)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigOutputDirectory)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfRerun)->Arg(200)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepingConverter)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptManPages)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GroupedThumbnails, jpg, "jpg")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GroupedThumbnails, png, "png")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedManPages)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePdfGrouped)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePdfShared)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedBatchShared)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Workspace scratch;
  if (!scratch.ok()) {
    std::fprintf(stderr, "batch_bench: cannot make a scratch directory with /bin/true in it\n");
    return 1;
  }
  workspace = &scratch;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  workspace = nullptr;
  return 0;
}
