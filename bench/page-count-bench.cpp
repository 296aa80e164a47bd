// SPDX-License-Identifier: Apache-2.0
// Page counting of large generated PDFs that sit in the page cache, timed
// as whole processes beside grep -c -F "/Type /Pages" on the same file, in
// the same run. Each iteration runs both, one after the other: the
// benchmark's time is count_pages's (a process that prints countPdfPages
// of the file), and the counters give grep's mean wall time (grep_ms) and
// the ratio of the two (x_grep, below 1 when count_pages is faster).
//
// Three files, each --file_mib=N MiB (default 256), made in the temporary
// directory and removed at the end:
// - text: uncompressed content streams full of "/" names, the hard case
//   for a scan that looks for "/" first;
// - binary: compressed (random) content streams;
// - objstm: PDF 1.5 as current producers write it, every page and
//   page-tree node inside compressed object streams found through a
//   cross-reference stream, so the scan finds no count and the structure
//   is read. Its structure reader is also timed alone, in process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "formats/page-count.h"
#include "formats/pdf-structure.h"
#include "host/files.h"

namespace {

constexpr int kPagesPerNode = 64;
constexpr std::size_t kWriteChunk = 256 * 1024;

enum class Content { Text, Binary, ObjectStreams };

struct GeneratedPdf {
  const char* name;
  Content content;
  std::string path;
  std::int64_t bytes = 0;
  int pages = 0;
  int nodes = 0;  // lines holding "/Type /Pages" in plain text, the root included
};

// xorshift64*: fast stand-in bytes for compressed data.
struct RandomBytes {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
  }
  void append(std::string& out, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 8) {
      std::uint64_t word = next();
      char bytes[8];
      std::memcpy(bytes, &word, 8);
      out.append(bytes, count - i < 8 ? count - i : 8);
    }
  }
};

// Collects output in a fixed-size chunk and keeps track of the offset.
struct ChunkWriter {
  std::FILE* file;
  std::string chunk;
  std::int64_t written = 0;
  bool ok = true;
  void flush() {
    if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
      ok = false;
    }
    written += static_cast<std::int64_t>(chunk.size());
    chunk.clear();
  }
  void add(const std::string& text) {
    chunk += text;
    if (chunk.size() >= kWriteChunk) flush();
  }
  std::int64_t offset() const { return written + static_cast<std::int64_t>(chunk.size()); }
};

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// A page's content stream: random bytes standing for compressed data, or
// plain drawing operators, which are dense in names.
std::string contentStream(int object, bool text, RandomBytes& random) {
  std::string data;
  std::string dictionary;
  if (!text) {
    random.append(data, 2000 + random.next() % 10000);
    dictionary = " /Filter /FlateDecode";
  } else {
    for (int line = 0; line < 200; ++line) {
      data += "/Artifact BMC q /GS0 gs /Im0 Do Q EMC BT /F1 12 Tf 72 " +
              std::to_string(720 - line * 3) + " Td [(Line) -250 (of) -250 (text)] TJ ET\n";
    }
  }
  return std::to_string(object) + " 0 obj\n<< /Length " + std::to_string(data.size()) + dictionary +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

std::string deflate(const std::string& data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::string packed(length, '\0');
  compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
  packed.resize(length);
  return packed;
}

// Cross-reference entries by object number: type, second and third field.
struct XrefEntry {
  unsigned type = 0;
  std::uint64_t second = 0;
  unsigned third = 0;
};

// Objects gathered for one object stream.
struct ObjectStream {
  std::string header;
  std::string body;
  std::vector<int> numbers;
  void add(int number, const std::string& object) {
    header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
    body += object + "\n";
    numbers.push_back(number);
  }
};

void writeObjectStream(ChunkWriter& out, int number, const ObjectStream& objects,
                       std::vector<XrefEntry>& xref) {
  const std::string packed = deflate(objects.header + objects.body);
  xref[static_cast<std::size_t>(number)] = {1, static_cast<std::uint64_t>(out.offset()), 0};
  out.add(std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " +
          std::to_string(objects.numbers.size()) + " /First " +
          std::to_string(objects.header.size()) + " /Filter /FlateDecode /Length " +
          std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream\nendobj\n");
  for (std::size_t i = 0; i < objects.numbers.size(); ++i) {
    xref[static_cast<std::size_t>(objects.numbers[i])] = {2, static_cast<std::uint64_t>(number),
                                                          static_cast<unsigned>(i)};
  }
}

// A cross-reference stream of every entry, fields of 1, 4 and 2 bytes
// behind the PNG Up predictor, as producers write them.
std::string xrefStream(int number, const std::vector<XrefEntry>& xref) {
  std::string raw;
  unsigned char above[7] = {0, 0, 0, 0, 0, 0, 0};
  for (const XrefEntry& entry : xref) {
    const unsigned char row[7] = {static_cast<unsigned char>(entry.type),
                                  static_cast<unsigned char>(entry.second >> 24),
                                  static_cast<unsigned char>(entry.second >> 16),
                                  static_cast<unsigned char>(entry.second >> 8),
                                  static_cast<unsigned char>(entry.second),
                                  static_cast<unsigned char>(entry.third >> 8),
                                  static_cast<unsigned char>(entry.third)};
    raw += '\2';
    for (int i = 0; i < 7; ++i) raw += static_cast<char>(row[i] - above[i]);
    std::memcpy(above, row, sizeof row);
  }
  const std::string packed = deflate(raw);
  return std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref.size()) +
         " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 "
         ">> /Length " +
         std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream\nendobj\n";
}

// Writes page objects with their content streams, an intermediate
// page-tree node for every kPagesPerNode pages, and at the end the root
// node, a cross-reference stream and the trailer. Object 1 is the
// catalog, 2 the root node, 3 the font. With object streams, the pages and
// nodes of each group go into one object stream, the root into the last.
bool writePdf(std::int64_t targetBytes, GeneratedPdf* pdf) {
  std::FILE* file = std::fopen(pdf->path.c_str(), "wb");
  if (file == nullptr) return false;
  ChunkWriter out{file, std::string(), 0, true};
  RandomBytes random;
  const bool compressedTree = pdf->content == Content::ObjectStreams;
  std::vector<XrefEntry> xref(4);
  out.add(compressedTree ? "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n" : "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
  xref[1] = {1, static_cast<std::uint64_t>(out.offset()), 0};
  out.add("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  xref[3] = {1, static_cast<std::uint64_t>(out.offset()), 0};
  out.add("3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n");
  auto newObject = [&xref] {
    xref.emplace_back();
    return static_cast<int>(xref.size() - 1);
  };
  std::string rootKids;
  pdf->pages = 0;
  pdf->nodes = 0;
  while (out.offset() < targetBytes) {
    const int node = newObject();
    std::string kids;
    ObjectStream group;
    for (int i = 0; i < kPagesPerNode; ++i) {
      const int page = newObject();
      const int contents = newObject();
      const std::string pageObject = "<< /Type /Page /Parent " + ref(node) +
                                     " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                                     "/ProcSet [/PDF /Text] >> /Contents " +
                                     ref(contents) + " >>";
      if (compressedTree) {
        group.add(page, pageObject);
      } else {
        xref[static_cast<std::size_t>(page)] = {1, static_cast<std::uint64_t>(out.offset()), 0};
        out.add(std::to_string(page) + " 0 obj\n" + pageObject + "\nendobj\n");
      }
      xref[static_cast<std::size_t>(contents)] = {1, static_cast<std::uint64_t>(out.offset()), 0};
      out.add(contentStream(contents, pdf->content == Content::Text, random));
      kids += ref(page) + " ";
    }
    const std::string nodeObject = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                                   std::to_string(kPagesPerNode) + " >>";
    if (compressedTree) {
      group.add(node, nodeObject);
      writeObjectStream(out, newObject(), group, xref);
    } else {
      xref[static_cast<std::size_t>(node)] = {1, static_cast<std::uint64_t>(out.offset()), 0};
      out.add(std::to_string(node) + " 0 obj\n" + nodeObject + "\nendobj\n");
      ++pdf->nodes;
    }
    rootKids += ref(node) + " ";
    pdf->pages += kPagesPerNode;
  }
  const std::string rootObject =
      "<< /Type /Pages /Kids [" + rootKids + "] /Count " + std::to_string(pdf->pages) + " >>";
  if (compressedTree) {
    ObjectStream last;
    last.add(2, rootObject);
    writeObjectStream(out, newObject(), last, xref);
  } else {
    xref[2] = {1, static_cast<std::uint64_t>(out.offset()), 0};
    out.add("2 0 obj\n" + rootObject + "\nendobj\n");
    ++pdf->nodes;
  }
  const int xrefNumber = newObject();
  const std::int64_t xrefOffset = out.offset();
  xref[static_cast<std::size_t>(xrefNumber)] = {1, static_cast<std::uint64_t>(xrefOffset), 0};
  out.add(xrefStream(xrefNumber, xref));
  out.add("startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
  out.flush();
  pdf->bytes = out.written;
  const bool closed = std::fclose(file) == 0;
  return out.ok && closed;
}

// Runs argv with standard output going to outputPath (a real file: GNU
// grep stops at the first match when its output is the null device), and
// waits. Returns the wall time in seconds, or -1 when it did not end with
// one of the exit statuses allowed.
double runProcess(const std::vector<std::string>& args, const std::string& outputPath,
                  int allowedStatus, int otherAllowedStatus) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::close(out);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      (WEXITSTATUS(status) != allowedStatus && WEXITSTATUS(status) != otherAllowedStatus)) {
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The number on the first line of a file, or -1.
long firstNumber(const std::string& path) {
  std::ifstream file(path);
  long value = -1;
  return file >> value ? value : -1;
}

// count_pages and grep on the same file, alternately; see the top.
void benchProcesses(benchmark::State& state, const GeneratedPdf* pdf) {
  const std::string output = pdf->path + ".out";
  double countSeconds = 0;
  double grepSeconds = 0;
  for (auto _ : state) {
    const double count = runProcess({BROVANTA_COUNT_PAGES, pdf->path}, output, 0, 0);
    if (count < 0 || firstNumber(output) != pdf->pages) {
      state.SkipWithError("count_pages failed or gave a wrong count");
      break;
    }
    state.SetIterationTime(count);
    countSeconds += count;
    // grep ends with 1 when no line matches.
    const double grep = runProcess({"grep", "-c", "-F", "/Type /Pages", pdf->path}, output, 0, 1);
    if (grep < 0 || firstNumber(output) != pdf->nodes) {
      state.SkipWithError("grep failed or gave a wrong count");
      break;
    }
    grepSeconds += grep;
  }
  std::remove(output.c_str());
  state.SetBytesProcessed(state.iterations() * pdf->bytes);
  if (state.iterations() > 0 && grepSeconds > 0) {
    state.counters["grep_ms"] = grepSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["x_grep"] = countSeconds / grepSeconds;
  }
}

// The whole PDF rule in process: the scan, and for objstm the structure.
void benchCountPdfPages(benchmark::State& state, const GeneratedPdf* pdf) {
  for (auto _ : state) {
    const int pages = countPdfPages(pdf->path);
    benchmark::DoNotOptimize(pages);
    if (pages != pdf->pages) {
      state.SkipWithError("countPdfPages gave a wrong count");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * pdf->bytes);
}

// The structure reader alone, the file opened and closed each time.
void benchStructure(benchmark::State& state, const GeneratedPdf* pdf) {
  for (auto _ : state) {
    InputFile* opened = nullptr;
    if (hostOpenInputFile(pdf->path, &opened) != OpenInputResult::Opened) {
      state.SkipWithError("cannot open the file");
      break;
    }
    InputFileHolder file(opened);
    const int pages = readPdfPageTreeCount(file.get());
    benchmark::DoNotOptimize(pages);
    if (pages != pdf->pages) {
      state.SkipWithError("readPdfPageTreeCount gave a wrong count");
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::int64_t fileMib = 256;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--file_mib=", 11) == 0 && std::atoll(argv[i] + 11) > 0) {
      fileMib = std::atoll(argv[i] + 11);
    } else {
      std::fprintf(stderr, "page_count_bench: unknown argument %s\n", argv[i]);
      return 1;
    }
  }

  GeneratedPdf pdfs[] = {
      {"text", Content::Text, "", 0, 0, 0},
      {"binary", Content::Binary, "", 0, 0, 0},
      {"objstm", Content::ObjectStreams, "", 0, 0, 0},
  };
  std::random_device seed;
  const std::string stem = (std::filesystem::temp_directory_path() /
                            ("brovanta-page-count-bench-" + std::to_string(seed()) + "-"))
                               .string();
  int status = 0;
  for (GeneratedPdf& pdf : pdfs) {
    pdf.path = stem + pdf.name + ".pdf";
    if (!writePdf(fileMib * 1024 * 1024, &pdf)) {
      std::fprintf(stderr, "page_count_bench: cannot write %s\n", pdf.path.c_str());
      status = 1;
      break;
    }
    // The first count puts the file in the page cache and checks it.
    const int pages = countPdfPages(pdf.path);
    std::printf("%s: %lld bytes, %d pages, %d plain page-tree nodes; countPdfPages %d\n",
                pdf.path.c_str(), static_cast<long long>(pdf.bytes), pdf.pages, pdf.nodes, pages);
    if (pages != pdf.pages) {
      std::fprintf(stderr, "page_count_bench: the count does not match the generated file\n");
      status = 1;
      break;
    }
  }
  if (status == 0) {
    for (const GeneratedPdf& pdf : pdfs) {
      benchmark::RegisterBenchmark(
          ("process/" + std::string(pdf.name) + ": count_pages, beside grep -c -F").c_str(),
          benchProcesses, &pdf)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    for (const GeneratedPdf& pdf : pdfs) {
      benchmark::RegisterBenchmark(
          ("in-process/" + std::string(pdf.name) + ": countPdfPages").c_str(), benchCountPdfPages,
          &pdf)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("in-process/objstm: readPdfPageTreeCount", benchStructure,
                                 &pdfs[2])
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  for (const GeneratedPdf& pdf : pdfs) {
    std::error_code error;
    std::filesystem::remove(pdf.path, error);
  }
  return status;
}
