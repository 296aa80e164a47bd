// Stands in for every converter, by the name it is copied to. Each call
// appends one line to the file named by FAKECONV_LOG: the name it was
// called by, then each argument exactly as received, separated by tabs
// (with \\, \t and \n escaped). It then writes the output file(s) the
// command names, as the converter of that name would:
//   convert, i_view32: the last argument; the "/convert=" path for i_view32
//   gs, gswin32c:      the "-sOutputFile=" path, one file per page when it
//                      holds a page-number field (FAKECONV_PAGES pages)
//   pacomp:            the first argument after "-a" that ends in ".gz"
// FAKECONV_EXIT=n exits with n (without writing), FAKECONV_NOWRITE exits
// with 0 without writing, FAKECONV_CRASH aborts the process: for every
// call, or only for calls with an argument containing FAKECONV_FAIL_ON
// when that is set.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

void writeOutput(const std::string& path, const std::string& program) {
  std::ofstream file(path, std::ios::binary);
  file << "output of " << program << "\n";
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Writes Ghostscript's outputs: a page-number field "%d" or "%0Nd" is
// replaced by each page's number, padded with zeros to N.
void writeGhostscriptOutputs(const std::string& pattern, const std::string& program) {
  std::string::size_type percent = pattern.find('%');
  if (percent == std::string::npos) {
    writeOutput(pattern, program);
    return;
  }
  std::string::size_type d = pattern.find('d', percent);
  if (d == std::string::npos) {
    writeOutput(pattern, program);
    return;
  }
  std::string field = pattern.substr(percent + 1, d - percent - 1);
  int width = field.empty() ? 0 : std::atoi(field.c_str());
  int pages = std::atoi(envText("FAKECONV_PAGES").c_str());
  if (pages < 1) pages = 1;
  for (int page = 1; page <= pages; ++page) {
    std::string number = std::to_string(page);
    if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');
    writeOutput(pattern.substr(0, percent) + number + pattern.substr(d + 1), program);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = calledName(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);

  std::string logPath = envText("FAKECONV_LOG");
  if (!logPath.empty()) {
    std::string line = escape(program);
    for (const std::string& arg : args) line += "\t" + escape(arg);
    std::ofstream log(logPath, std::ios::binary | std::ios::app);
    log << line << "\n";
  }

  std::string failOn = envText("FAKECONV_FAIL_ON");
  bool faults = failOn.empty();
  for (const std::string& arg : args) faults = faults || arg.find(failOn) != std::string::npos;
  if (faults) {
    if (!envText("FAKECONV_CRASH").empty()) std::abort();
    std::string exitText = envText("FAKECONV_EXIT");
    if (!exitText.empty()) return std::atoi(exitText.c_str());
    if (!envText("FAKECONV_NOWRITE").empty()) return 0;
  }
  if (args.empty()) return 0;

  if (program == "gs" || program == "gswin32c") {
    for (const std::string& arg : args) {
      if (startsWith(arg, "-sOutputFile=")) writeGhostscriptOutputs(arg.substr(13), program);
    }
  } else if (program == "i_view32") {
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
    writeOutput(args.back(), program);
  }
  return 0;
}
