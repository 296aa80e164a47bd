// Throughput of the PDF page count on a large generated PDF that sits in
// the page cache, measured beside grep looking for the page-tree marker in
// the same file. Both report the file's bytes, so the figures compare as
// bytes per second.
//
// Flags besides Google Benchmark's: --file_mib=N sets the size of the
// generated file (default 256), to check that memory does not follow it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "jobs/page-count.h"

namespace {

constexpr int kPagesPerNode = 64;
constexpr std::size_t kWriteChunk = 256 * 1024;

struct GeneratedPdf {
  std::string path;
  std::int64_t bytes = 0;
  int pages = 0;
  int nodes = 0;  // lines holding "/Type /Pages", the root included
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

// A page's content stream: three in four hold "compressed" binary data,
// the rest plain drawing operators, which are dense in names.
std::string contentStream(int object, RandomBytes& random) {
  std::string data;
  std::string dictionary;
  if (random.next() % 4 != 0) {
    random.append(data, 2000 + random.next() % 10000);
    dictionary = " /Filter /FlateDecode";
  } else {
    for (int line = 0; line < 40; ++line) {
      data += "q /GS0 gs BT /F1 12 Tf 72 " + std::to_string(720 - line * 16) +
              " Td [(Line) -250 (of) -250 (text)] TJ ET Q\n";
    }
  }
  return std::to_string(object) + " 0 obj\n<< /Length " + std::to_string(data.size()) +
         dictionary + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// Writes page objects with their content streams, an intermediate
// page-tree node for every kPagesPerNode pages, and at the end the root
// node, a cross-reference stream and the trailer. Object 1 is the
// catalog, 2 the root node, 3 the font.
bool writePdf(const std::string& path, std::int64_t targetBytes, GeneratedPdf* pdf) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  ChunkWriter out{file, std::string(), 0, true};
  RandomBytes random;
  out.add("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
  out.add("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  out.add("3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n");
  int nextObject = 4;
  std::string rootKids;
  pdf->pages = 0;
  pdf->nodes = 0;
  while (out.offset() < targetBytes) {
    const int node = nextObject++;
    std::string kids;
    for (int i = 0; i < kPagesPerNode; ++i) {
      const int page = nextObject++;
      const int contents = nextObject++;
      out.add(std::to_string(page) + " 0 obj\n<< /Type /Page /Parent " + ref(node) +
              " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
              "/ProcSet [/PDF /Text] >> /Contents " + ref(contents) + " >>\nendobj\n");
      out.add(contentStream(contents, random));
      kids += ref(page) + " ";
    }
    out.add(std::to_string(node) + " 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [" + kids +
            "] /Count " + std::to_string(kPagesPerNode) + " >>\nendobj\n");
    rootKids += ref(node) + " ";
    pdf->pages += kPagesPerNode;
    ++pdf->nodes;
  }
  out.add("2 0 obj\n<< /Type /Pages /Kids [" + rootKids + "] /Count " +
          std::to_string(pdf->pages) + " >>\nendobj\n");
  ++pdf->nodes;
  const std::int64_t xrefOffset = out.offset();
  // The cross-reference stream is written in pieces, so that memory does
  // not follow the number of objects.
  const std::size_t xrefLength = static_cast<std::size_t>(nextObject) * 7 / 3;
  out.add(std::to_string(nextObject) + " 0 obj\n<< /Type /XRef /Size " +
          std::to_string(nextObject + 1) + " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode" +
          " /Length " + std::to_string(xrefLength) + " >>\nstream\n");
  for (std::size_t done = 0; done < xrefLength; done += 4096) {
    std::string piece;
    random.append(piece, xrefLength - done < 4096 ? xrefLength - done : 4096);
    out.add(piece);
  }
  out.add("\nendstream\nendobj\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
  out.flush();
  pdf->bytes = out.written;
  const bool closed = std::fclose(file) == 0;
  return out.ok && closed;
}

void benchCountPdfPages(benchmark::State& state, const GeneratedPdf* pdf) {
  for (auto _ : state) {
    int pages = countPdfPages(pdf->path);
    benchmark::DoNotOptimize(pages);
    if (pages != pdf->pages) {
      state.SkipWithError("countPdfPages gave a wrong count");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * pdf->bytes);
}

// Runs grep -c on the file, its output going to a real file: GNU grep
// stops at the first match when its output is the null device. Returns
// grep's count of matching lines, or -1 when it cannot be run.
long grepCount(const GeneratedPdf& pdf) {
  const std::string output = pdf.path + ".count";
  const std::string command =
      "grep -c -F \"/Type /Pages\" \"" + pdf.path + "\" > \"" + output + "\"";
  long count = -1;
  if (std::system(command.c_str()) == 0) {
    if (std::FILE* file = std::fopen(output.c_str(), "r")) {
      if (std::fscanf(file, "%ld", &count) != 1) count = -1;
      std::fclose(file);
    }
  }
  std::remove(output.c_str());
  return count;
}

void benchGrep(benchmark::State& state, const GeneratedPdf* pdf) {
  for (auto _ : state) {
    if (grepCount(*pdf) != pdf->nodes) {
      state.SkipWithError("grep gave a wrong count");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * pdf->bytes);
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

  GeneratedPdf pdf;
  std::random_device seed;
  pdf.path = (std::filesystem::temp_directory_path() /
              ("brovanta-page-count-bench-" + std::to_string(seed()) + ".pdf"))
                 .string();
  int status = 0;
  if (!writePdf(pdf.path, fileMib * 1024 * 1024, &pdf)) {
    std::fprintf(stderr, "page_count_bench: cannot write %s\n", pdf.path.c_str());
    status = 1;
  } else {
    // The first count puts the file in the page cache and checks the result.
    const int pages = countPdfPages(pdf.path);
    const long nodes = grepCount(pdf);
    std::printf("%s: %lld bytes, %d pages, %d page-tree nodes; countPdfPages %d, grep -c %ld\n",
                pdf.path.c_str(), static_cast<long long>(pdf.bytes), pdf.pages, pdf.nodes, pages,
                nodes);
    if (pages != pdf.pages || nodes != pdf.nodes) {
      std::fprintf(stderr, "page_count_bench: the counts do not match the generated file\n");
      status = 1;
    } else {
      benchmark::RegisterBenchmark("countPdfPages", benchCountPdfPages, &pdf)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("grep -c -F \"/Type /Pages\"", benchGrep, &pdf)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RunSpecifiedBenchmarks();
    }
  }
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove(pdf.path, error);
  return status;
}
