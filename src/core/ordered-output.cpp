#include "core/ordered-output.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace {

// What a held piece is: the program's own text, written as printf writes
// it, or a converter's bytes, written as they came.
enum class Piece : unsigned char { ProgramText = 0, ConverterOutput = 1, ConverterError = 2 };

}  // namespace

struct OutputBlock {
  bool complete = false;
  bool writesThrough = false;
  // Held output in the order written; once a block has a spill file, all
  // that follows goes there, so the order stays.
  std::vector<std::pair<Piece, std::string>> held;
  std::size_t heldBytes = 0;
  std::FILE* spill = nullptr;

  OutputBlock() = default;
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;
  ~OutputBlock() {
    if (spill != nullptr) std::fclose(spill);
  }
};

namespace {

// What all blocks together hold in memory at most.
constexpr std::size_t kHeldBytesInMemory = 8 * 1024 * 1024;

// The blocks in the order of a sequential run; the last one takes the
// lines printed after the last split. Empty until the first print.
std::deque<std::unique_ptr<OutputBlock>> blocks;
OutputBlock* selected = nullptr;
std::size_t heldBytesInMemory = 0;

OutputBlock* runningBlock() {
  if (blocks.empty()) {
    blocks.push_back(std::make_unique<OutputBlock>());
    blocks.back()->writesThrough = true;
  }
  return blocks.back().get();
}

OutputBlock* target() { return selected != nullptr ? selected : runningBlock(); }

void writeThrough(Piece piece, const char* data, std::size_t size) {
  if (piece == Piece::ProgramText) {
    std::fwrite(data, 1, size, stdout);
  } else if (piece == Piece::ConverterOutput) {
    hostWriteBytes(stdout, data, size);
  } else {
    // What was printed before comes first on a terminal too.
    std::fflush(stdout);
    hostWriteBytes(stderr, data, size);
  }
}

void spillRecord(std::FILE* spill, Piece piece, const char* data, std::size_t size) {
  const unsigned char kind = static_cast<unsigned char>(piece);
  const std::uint64_t length = size;
  std::fwrite(&kind, 1, 1, spill);
  std::fwrite(&length, sizeof length, 1, spill);
  std::fwrite(data, 1, size, spill);
}

void hold(OutputBlock* block, Piece piece, const char* data, std::size_t size) {
  if (block->spill == nullptr && heldBytesInMemory + size > kHeldBytesInMemory) {
    block->spill = hostOpenTemporaryFile();
  }
  if (block->spill != nullptr) {
    spillRecord(block->spill, piece, data, size);
    return;
  }
  // Without a temporary file the output stays in memory: nothing is lost.
  if (!block->held.empty() && block->held.back().first == piece) {
    block->held.back().second.append(data, size);
  } else {
    block->held.emplace_back(piece, std::string(data, size));
  }
  block->heldBytes += size;
  heldBytesInMemory += size;
}

void writeHeld(OutputBlock* block) {
  for (const auto& piece : block->held) {
    writeThrough(piece.first, piece.second.data(), piece.second.size());
  }
  heldBytesInMemory -= block->heldBytes;
  block->held.clear();
  block->heldBytes = 0;
  if (block->spill == nullptr) return;
  std::rewind(block->spill);
  std::vector<char> buffer;
  unsigned char kind = 0;
  std::uint64_t length = 0;
  while (std::fread(&kind, 1, 1, block->spill) == 1 &&
         std::fread(&length, sizeof length, 1, block->spill) == 1) {
    buffer.resize(static_cast<std::size_t>(length));
    if (std::fread(buffer.data(), 1, buffer.size(), block->spill) != buffer.size()) break;
    writeThrough(static_cast<Piece>(kind), buffer.data(), buffer.size());
  }
  std::fclose(block->spill);
  block->spill = nullptr;
}

// Writes out the complete blocks at the front of the line; the first block
// that is not complete writes through from then on.
void advance() {
  while (!blocks.empty()) {
    OutputBlock* front = blocks.front().get();
    if (!front->writesThrough) {
      writeHeld(front);
      front->writesThrough = true;
    }
    if (!front->complete) return;
    blocks.pop_front();
  }
}

}  // namespace

void writeToBlock(OutputBlock* block, OutputStream stream, const char* data, std::size_t size) {
  if (size == 0) return;
  const Piece piece =
      stream == OutputStream::Standard ? Piece::ConverterOutput : Piece::ConverterError;
  if (block->writesThrough) {
    writeThrough(piece, data, size);
  } else {
    hold(block, piece, data, size);
  }
}

void printOutput(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  OutputBlock* block = target();
  if (block->writesThrough) {
    std::vprintf(format, arguments);
  } else {
    std::va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
      std::vector<char> text(static_cast<std::size_t>(length) + 1);
      std::vsnprintf(text.data(), text.size(), format, arguments);
      hold(block, Piece::ProgramText, text.data(), static_cast<std::size_t>(length));
    }
  }
  va_end(arguments);
}

void putOutput(const char* text) {
  OutputBlock* block = target();
  if (block->writesThrough) {
    std::fputs(text, stdout);
  } else {
    hold(block, Piece::ProgramText, text, std::char_traits<char>::length(text));
  }
}

OutputBlock* splitOffBlock() {
  OutputBlock* split = runningBlock();
  blocks.push_back(std::make_unique<OutputBlock>());
  return split;
}

OutputBlock* selectBlock(OutputBlock* block) {
  OutputBlock* previous = selected;
  selected = block;
  return previous;
}

void closeBlock(OutputBlock* block) {
  block->complete = true;
  if (selected == block) selected = nullptr;
  advance();
}
