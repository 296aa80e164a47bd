// SPDX-License-Identifier: Apache-2.0
// Stands in for every converter, by the name it is copied to. Each call
// appends one line to the file named by FAKECONV_LOG: the name it was
// called by, then each argument exactly as received, separated by tabs
// (with \\, \t and \n escaped). It then writes the output file(s) the
// command names, as the converter of that name would:
//   convert, magick:   the last argument, each "%%" in it read as "%"
//   i_view32, i_view64: the "/convert=" path
//   gs, gswin32c, gswin64c: the "-sOutputFile=" path, "%%" read as "%", one
//                      file per page when it holds a page-number field
//                      (FAKECONV_PAGES pages, or those the input declares);
//                      called with "-h" alone it writes a help text whose
//                      "Available devices:" section lists the blank-separated
//                      names of FAKECONV_DEVICES (no section when unset)
//   pacomp:            the first argument after "-a" that ends in ".gz"
// Asked for a PDF's page count, gs answers FAKECONV_COUNT (below).
// FAKECONV_SLEEP=n writes its process id to the log's path + ".pid" and
// then waits n seconds before it goes on.
// FAKECONV_EXIT=n exits with n (without writing), FAKECONV_NOWRITE exits
// with 0 without writing, FAKECONV_CRASH aborts the process; FAKECONV_EMPTY
// makes the files it writes empty, FAKECONV_STATUS=n exits with n after
// writing: for every call, or only for calls with an argument containing
// FAKECONV_FAIL_ON when that is set.
// Before all that, FAKECONV_SLEEP_MS=n sleeps n milliseconds, and "a-b" a
// time from a to b picked at random per call (with FAKECONV_SLEEP_ON set,
// only calls with an argument containing it sleep); FAKECONV_TALK writes one line
// naming the last argument to standard output and one to standard error;
// FAKECONV_BYTES=n writes n bytes of lines to standard output.
// Ghostscript writes only the pages from -dFirstPage= to -dLastPage=, and
// with FAKECONV_PAGE_TEXT adds "page N of INPUT" to each, N the page's
// number in the document.
// FAKECONV_APPEND_TO names a file to which each call (not "-h") appends a
// line before it writes, as someone editing the input while it is
// converted.
// FAKECONV_FDS names a file to which each call appends "fds:" and the
// descriptors above 2 it was started with (POSIX).
// FAKECONV_PARTIAL writes the output file(s), holding "partial", before the
// sleep, as a converter does that is stopped part way; FAKECONV_PIDS names a file to
// which each call appends its process id. FAKECONV_RUN is a command that
// each call runs with the system's shell, and waits for, before it writes:
// what someone else does to the files while the converter runs. None of
// these applies to "-h".
// Grouped calls are followed as the real converters run them:
//   gs with -c: each "(KEY) (LINK) BrovantaOpen" reads LINK and removes
//     it; each "<< /OutputFile (P) >> setpagedevice" sets the pattern;
//     each "(MARK) BrovantaBegin" prints "[brovanta MARK N]" (N: the pages
//     written so far) on both streams; each "(KEY) BrovantaTake (FAILED)
//     BrovantaRun" after it writes the pages of KEY's input with the page
//     number running on across documents, or, where its text holds
//     FAKECONV_FAIL_ON, prints FAILED and writes nothing; where its
//     text holds FAKECONV_EXTRA_ON, it writes notes.txt beside its pages
//     too;
//   mogrify, magick mogrify: each existing file argument is written as
//     the current -path directory, its base name and "." and -format.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace {

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string calledName(const char* argv0) {
  std::string name = argv0;
  std::string::size_type slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4) {
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".exe") name.erase(name.size() - 4);
  }
  return name;
}

std::string escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool emptyOutputs = false;

// Set while FAKECONV_PARTIAL writes the outputs before the sleep: what a
// converter cut short leaves.
bool partialOutputs = false;

void writeOutput(const std::string& path, const std::string& program) {
  std::ofstream file(path, std::ios::binary);
  if (partialOutputs) {
    file << "partial\n";
  } else if (!emptyOutputs) {
    file << "output of " << program << "\n";
  }
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// An output name as Ghostscript and ImageMagick read it: "%%" is one "%";
// for Ghostscript a page-number field "%d" or "%0Nd" is the page's number
// padded with zeros to N. *numbered tells whether a field was met.
std::string formatName(const std::string& pattern, int page, bool pageFields, bool* numbered) {
  std::string name;
  for (std::string::size_type i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      name += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      name += '%';
      ++i;
      continue;
    }
    std::string::size_type end = i + 1;
    while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9') ++end;
    if (!pageFields || end >= pattern.size() || pattern[end] != 'd') {
      name += '%';
      continue;
    }
    const std::string field = pattern.substr(i + 1, end - i - 1);
    std::string number = std::to_string(page);
    const std::string::size_type width = field.empty() ? 0 : std::atoi(field.c_str());
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    name += number;
    *numbered = true;
    i = end;
  }
  return name;
}

// The pages that the PostScript file at path declares by "%%Pages: N",
// or 0.
int declaredPagesIn(std::istream& text) {
  for (std::string line; std::getline(text, line);) {
    if (line.compare(0, 8, "%%Pages:") == 0) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

int declaredPages(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return declaredPagesIn(file);
}

// Writes Ghostscript's outputs: one file per page when the name holds a
// page-number field; FAKECONV_PAGES pages, or when that is unset as many
// as the input declares, or 1; of those only firstPage to lastPage (0: to
// the end), numbered from 1 as Ghostscript numbers what it writes.
void writeGhostscriptOutputs(const std::string& pattern, const std::string& input,
                             const std::string& program, int firstPage, int lastPage) {
  const std::string pagesText = envText("FAKECONV_PAGES");
  int pages = pagesText.empty() ? declaredPages(input) : std::atoi(pagesText.c_str());
  if (pages < 1) pages = 1;
  if (lastPage != 0 && lastPage < pages) pages = lastPage;
  pages -= firstPage - 1;
  for (int page = 1; page <= pages; ++page) {
    bool numbered = false;
    const std::string path = formatName(pattern, page, true, &numbered);
    writeOutput(path, program);
    if (!envText("FAKECONV_PAGE_TEXT").empty()) {
      std::ofstream(path, std::ios::binary | std::ios::app)
          << "page " << firstPage + page - 1 << " of " << input << "\n";
    }
    if (!numbered) break;
  }
}

// Ghostscript's help as version 10 lays it out: the device names on
// indented lines under their heading, then the next heading.
void printGhostscriptHelp(const std::string& program) {
  std::printf("Fake Ghostscript\nUsage: %s [switches] [file1.ps file2.ps ...]\n", program.c_str());
  const char* devices = std::getenv("FAKECONV_DEVICES");
  if (devices != nullptr) {
    std::printf("Available devices:\n");
    std::string line;
    std::istringstream names(devices);
    std::string name;
    while (names >> name) {
      line += " " + name;
      if (line.size() > 60) {
        std::printf("  %s\n", line.c_str());
        line.clear();
      }
    }
    if (!line.empty()) std::printf("  %s\n", line.c_str());
  }
  std::printf("Search path:\n   .\n");
}

// Writes the output file(s) the command names, as the converter called
// program would.
void writeOutputs(const std::string& program, const std::vector<std::string>& args) {
  const bool ghostscript = program == "gs" || program == "gswin32c" || program == "gswin64c";
  if (ghostscript) {
    int firstPage = 1;
    int lastPage = 0;
    for (const std::string& arg : args) {
      if (startsWith(arg, "-dFirstPage=")) firstPage = std::atoi(arg.c_str() + 12);
      if (startsWith(arg, "-dLastPage=")) lastPage = std::atoi(arg.c_str() + 11);
    }
    for (const std::string& arg : args) {
      if (startsWith(arg, "-sOutputFile=")) {
        writeGhostscriptOutputs(arg.substr(13), args.back(), program, firstPage, lastPage);
      }
    }
  } else if (program == "i_view32" || program == "i_view64") {
    for (const std::string& arg : args) {
      if (startsWith(arg, "/convert=")) writeOutput(arg.substr(9), program);
    }
  } else if (program == "pacomp") {
    bool afterAdd = false;
    for (const std::string& arg : args) {
      if (arg == "-a") afterAdd = true;
      if (afterAdd && arg.size() > 3 && arg.compare(arg.size() - 3, 3, ".gz") == 0) {
        writeOutput(arg, program);
        break;
      }
    }
  } else {
    bool numbered = false;
    writeOutput(formatName(args.back(), 0, false, &numbered), program);
  }
}

// A PostScript string's text, from just after its "(" up to its ")".
std::string postScriptText(const std::string& code, std::string::size_type open) {
  std::string text;
  for (std::string::size_type i = open; i < code.size() && code[i] != ')'; ++i) {
    if (code[i] != '\\' || i + 1 >= code.size()) {
      text += code[i];
      continue;
    }
    const char next = code[++i];
    if (next == 'n') {
      text += '\n';
    } else if (next >= '0' && next <= '7') {
      text += static_cast<char>(std::strtol(code.substr(i, 3).c_str(), nullptr, 8));
      i += 2;
    } else {
      text += next;
    }
  }
  return text;
}

bool failsHere(const std::string& text) {
  const std::string failOn = envText("FAKECONV_FAIL_ON");
  return !failOn.empty() && text.find(failOn) != std::string::npos;
}

void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
}

// Ghostscript's grouped run: the code after -c, piece by piece.
void runGhostscriptGroup(const std::vector<std::string>& args, const std::string& program) {
  std::string pattern;
  int pagesBefore = 0;
  bool code = false;
  // Each input, by the key its document takes it by.
  struct OpenedInput {
    std::string link;
    std::string content;
  };
  std::map<std::string, OpenedInput> inputs;
  for (const std::string& piece : args) {
    if (piece == "-c") code = true;
    if (!code || startsWith(piece, "/")) continue;
    if (startsWith(piece, "<< /OutputFile (")) {
      pattern = postScriptText(piece, 16);
      continue;
    }
    if (!startsWith(piece, "(")) continue;
    const std::string first = postScriptText(piece, 1);
    // "(KEY) (LINK) BrovantaOpen": the link is read and goes before any
    // document runs.
    if (piece.find(" BrovantaOpen") != std::string::npos) {
      const std::string link = postScriptText(piece, piece.find(") (") + 3);
      std::ifstream file(link, std::ios::binary);
      inputs[first] = {link, std::string((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>())};
      std::remove(link.c_str());
      continue;
    }
    // "(MARK) BrovantaBegin", then for a document
    // " (KEY) BrovantaTake (FAILED) BrovantaRun".
    say("[brovanta " + first + " " + std::to_string(pagesBefore) + "]\n");
    if (piece.find(" BrovantaRun") == std::string::npos) continue;
    const std::string::size_type keyAt = piece.find(" BrovantaBegin (") + 16;
    const std::string key = postScriptText(piece, keyAt);
    // Only the text: the link's random name might hold the word by chance.
    const std::string& content = inputs[key].content;
    if (failsHere(content)) {
      say(postScriptText(piece, piece.find(" ([", keyAt) + 2));
      continue;
    }
    std::istringstream text(content);
    int pages = declaredPagesIn(text);
    if (pages < 1) pages = 1;
    for (int page = 1; page <= pages; ++page) {
      bool numbered = false;
      writeOutput(formatName(pattern, pagesBefore + page, true, &numbered), program);
      if (!numbered) break;
    }
    pagesBefore += pages;
    // A document that writes a file of its own beside its pages.
    const std::string extra = envText("FAKECONV_EXTRA_ON");
    if (!extra.empty() && content.find(extra) != std::string::npos) {
      writeOutput(pattern.substr(0, pattern.find_last_of("/\\") + 1) + "notes.txt", program);
    }
  }
}

// mogrify's grouped run: each file that exists goes to the current -path.
void runMogrify(const std::vector<std::string>& args, const std::string& program) {
  std::string directory;
  std::string format;
  for (std::vector<std::string>::size_type i = 0; i < args.size(); ++i) {
    if ((args[i] == "-path" || args[i] == "-format") && i + 1 < args.size()) {
      std::string& value = args[i] == "-path" ? directory : format;
      value = args[++i];
      continue;
    }
    if (!std::ifstream(args[i]).good()) continue;
    std::string name = args[i].substr(args[i].find_last_of("/\\") + 1);
    name = name.substr(0, name.rfind('.'));
    if (failsHere(args[i])) {
      std::fprintf(stderr, "mogrify: improper image header `%s' @ error\n", args[i].c_str());
      continue;
    }
    writeOutput(directory + "/" + name + "." + format, program);
  }
}

long currentProcessId() { return static_cast<long>(getpid()); }

// Sleeps as FAKECONV_SLEEP_MS asks; the random pick is seeded from the
// clock and the arguments, so calls side by side differ.
void sleepAsAsked(const std::vector<std::string>& args) {
  std::string range = envText("FAKECONV_SLEEP_MS");
  if (range.empty()) return;
  const std::string sleepOn = envText("FAKECONV_SLEEP_ON");
  if (!sleepOn.empty() && std::none_of(args.begin(), args.end(), [&](const std::string& arg) {
        return arg.find(sleepOn) != std::string::npos;
      })) {
    return;
  }
  long low = std::atol(range.c_str());
  std::string::size_type dash = range.find('-');
  long high = dash == std::string::npos ? low : std::atol(range.c_str() + dash + 1);
  long milliseconds = low;
  if (high > low) {
    std::size_t seed =
        static_cast<std::size_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (const std::string& arg : args) seed = seed * 31 + std::hash<std::string>()(arg);
    std::mt19937 pick(static_cast<std::mt19937::result_type>(seed));
    milliseconds = std::uniform_int_distribution<long>(low, high)(pick);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void talkAsAsked(const std::vector<std::string>& args) {
  std::string last = args.empty() ? std::string() : args.back();
  if (!envText("FAKECONV_TALK").empty()) {
    std::printf("fake output for %s\n", last.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "fake error for %s\n", last.c_str());
  }
  long bytes = std::atol(envText("FAKECONV_BYTES").c_str());
  const std::string line = "fake output line for " + last + "\n";
  for (long written = 0; written < bytes; written += static_cast<long>(line.size())) {
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
}

// Appends text to path in one write, so that converters running side by
// side never interleave their lines (a group's command line is longer
// than a stream's buffer).
void appendWhole(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  std::setvbuf(file, nullptr, _IOFBF, text.size() + 1);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = calledName(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);

  // Ghostscript asked for a PDF's page count ("-sBrovantaInput=PATH")
  // answers apart from every other call, as the real one would answer:
  // FAKECONV_COUNT pages, or no count (status 1) when that is unset. It is
  // not logged with the conversions; FAKECONV_COUNT_LOG names a file to
  // which it appends PATH.
  const std::string countInput = "-sBrovantaInput=";
  for (const std::string& arg : args) {
    const bool gsCall = program == "gs" || program == "gswin32c" || program == "gswin64c";
    if (!gsCall || arg.compare(0, countInput.size(), countInput) != 0) continue;
    const std::string countLog = envText("FAKECONV_COUNT_LOG");
    if (!countLog.empty()) appendWhole(countLog, arg.substr(countInput.size()) + "\n");
    const std::string count = envText("FAKECONV_COUNT");
    if (count.empty()) return 1;
    std::printf("BrovantaPageCount: %s\n", count.c_str());
    return 0;
  }

  std::string logPath = envText("FAKECONV_LOG");
  if (!logPath.empty()) {
    std::string line = escape(program);
    for (const std::string& arg : args) line += "\t" + escape(arg);
    appendWhole(logPath, line + "\n");
  }

  const std::string sleepText = envText("FAKECONV_SLEEP");
  if (!sleepText.empty()) {
    {
      std::ofstream pid(logPath + ".pid", std::ios::binary);
      pid << getpid() << "\n";
    }
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(sleepText.c_str())));
  }

  const bool helpCall = args.size() == 1 && args[0] == "-h";
#ifndef _WIN32
  // The descriptors it was started with beyond the three standard ones.
  const std::string descriptorLog = envText("FAKECONV_FDS");
  if (!descriptorLog.empty()) {
    std::string open;
    if (DIR* directory = ::opendir("/proc/self/fd")) {
      const int own = ::dirfd(directory);
      while (const dirent* entry = ::readdir(directory)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != own) open += " " + std::to_string(fd);
      }
      ::closedir(directory);
    }
    std::ofstream log(descriptorLog, std::ios::binary | std::ios::app);
    log << "fds:" << open << "\n";
  }
#endif
  std::string pidLog = envText("FAKECONV_PIDS");
  if (!pidLog.empty() && !helpCall) {
    std::ofstream pids(pidLog, std::ios::binary | std::ios::app);
    pids << currentProcessId() << "\n";
  }
  const std::string appendTo = envText("FAKECONV_APPEND_TO");
  if (!appendTo.empty() && !helpCall) appendWhole(appendTo, "% edited\n");
  if (!helpCall) {
    if (!envText("FAKECONV_PARTIAL").empty() && !args.empty()) {
      partialOutputs = true;
      writeOutputs(program, args);
      partialOutputs = false;
    }
    sleepAsAsked(args);
    talkAsAsked(args);
    const std::string command = envText("FAKECONV_RUN");
    if (!command.empty() && std::system(command.c_str()) != 0) return 3;
  }

  // A grouped call fails document by document.
  const bool gs = program == "gs" || program == "gswin32c" || program == "gswin64c";
  if (gs && std::find(args.begin(), args.end(), "-c") != args.end()) {
    runGhostscriptGroup(args, program);
    return 0;
  }
  if (program == "mogrify" || (program == "magick" && !args.empty() && args[0] == "mogrify")) {
    runMogrify(args, program);
    return 0;
  }

  std::string failOn = envText("FAKECONV_FAIL_ON");
  bool faults = failOn.empty();
  for (const std::string& arg : args) faults = faults || arg.find(failOn) != std::string::npos;
  if (faults) {
    if (!envText("FAKECONV_CRASH").empty()) std::abort();
    std::string exitText = envText("FAKECONV_EXIT");
    if (!exitText.empty()) return std::atoi(exitText.c_str());
    if (!envText("FAKECONV_NOWRITE").empty()) return 0;
    emptyOutputs = !envText("FAKECONV_EMPTY").empty();
  }
  const int status = faults ? std::atoi(envText("FAKECONV_STATUS").c_str()) : 0;
  if (args.empty()) return status;

  const bool ghostscript = program == "gs" || program == "gswin32c" || program == "gswin64c";
  if (ghostscript && args.size() == 1 && args[0] == "-h") {
    printGhostscriptHelp(program);
    return 0;
  }
  writeOutputs(program, args);
  return status;
}
