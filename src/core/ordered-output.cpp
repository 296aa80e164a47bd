// SPDX-License-Identifier: Apache-2.0
#include "core/ordered-output.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/progress-line.h"
#include "host/console.h"
#include "host/files.h"

namespace {

// What a held piece is: the program's own text, written as printf writes
// it, or a converter's bytes, written as they came.
enum Piece : int { kProgramText = 0, kConverterOutput = 1, kConverterError = 2 };

// What all blocks together hold in memory at most.
constexpr std::size_t kHeldBytesInMemory = 8 * 1024 * 1024;

}  // namespace

struct OutputBlock {
  bool complete = false;
  bool writesThrough = false;
  // A conversion's text that may be dropped: nothing of it is written
  // before it is complete.
  bool heldUntilClosed = false;
  // Held output in the order written; once a block has a spill file, all
  // that follows goes there, so the order stays.
  std::vector<std::pair<int, std::string>> held;
  std::size_t heldBytes = 0;
  std::FILE* spill = nullptr;

  OutputBlock() = default;
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;
  ~OutputBlock() {
    if (spill != nullptr) std::fclose(spill);
  }
};

OrderedOutput::OrderedOutput() = default;
OrderedOutput::~OrderedOutput() = default;

OutputBlock* OrderedOutput::runningBlock() {
  if (blocks_.empty()) {
    blocks_.push_back(std::make_unique<OutputBlock>());
    blocks_.back()->writesThrough = true;
  }
  return blocks_.back().get();
}

void OrderedOutput::writeThrough(int piece, const char* data, std::size_t size) {
  std::FILE* stream = piece == kConverterError ? stderr : stdout;
  if (progress_ != nullptr) progress_->clear(stream);
  if (piece == kProgramText) {
    std::fwrite(data, 1, size, stdout);
  } else if (piece == kConverterOutput) {
    hostWriteBytes(stdout, data, size);
  } else {
    // What was printed before comes first on a terminal too.
    std::fflush(stdout);
    hostWriteBytes(stderr, data, size);
  }
  if (progress_ != nullptr && size > 0) progress_->wrote(stream, size, data[size - 1]);
}

namespace {

void spillRecord(std::FILE* spill, int piece, const char* data, std::size_t size) {
  const unsigned char kind = static_cast<unsigned char>(piece);
  const std::uint64_t length = size;
  std::fwrite(&kind, 1, 1, spill);
  std::fwrite(&length, sizeof length, 1, spill);
  std::fwrite(data, 1, size, spill);
}

}  // namespace

void OrderedOutput::hold(OutputBlock* block, int piece, const char* data, std::size_t size) {
  if (block->spill == nullptr && heldBytesInMemory_ + size > kHeldBytesInMemory) {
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
  heldBytesInMemory_ += size;
}

void OrderedOutput::writeHeld(OutputBlock* block) {
  for (const auto& piece : block->held) {
    writeThrough(piece.first, piece.second.data(), piece.second.size());
  }
  heldBytesInMemory_ -= block->heldBytes;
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
    writeThrough(kind, buffer.data(), buffer.size());
  }
  std::fclose(block->spill);
  block->spill = nullptr;
}

// Writes out the complete blocks at the front of the line; the first block
// that is not complete writes through from then on.
void OrderedOutput::advance() {
  while (!blocks_.empty()) {
    OutputBlock* front = blocks_.front().get();
    if (!front->writesThrough) {
      if (front->heldUntilClosed && !front->complete) return;
      writeHeld(front);
      front->writesThrough = true;
    }
    if (!front->complete) return;
    blocks_.pop_front();
  }
}

void OrderedOutput::writeToBlock(OutputBlock* block, OutputStream stream, const char* data,
                                 std::size_t size) {
  if (size == 0) return;
  const int piece = stream == OutputStream::Standard ? kConverterOutput : kConverterError;
  if (block->writesThrough) {
    writeThrough(piece, data, size);
  } else {
    hold(block, piece, data, size);
  }
}

void OrderedOutput::printInto(OutputBlock* block, const char* format, std::va_list arguments) {
  if (block == nullptr) block = runningBlock();
  // Most lines fit the buffer and are formatted once; a longer one again,
  // in a buffer of its length.
  char buffer[512];
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (length <= 0) return;
  std::vector<char> longer;
  const char* text = buffer;
  if (static_cast<std::size_t>(length) >= sizeof buffer) {
    longer.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(longer.data(), longer.size(), format, arguments);
    text = longer.data();
  }
  if (block->writesThrough) {
    writeThrough(kProgramText, text, static_cast<std::size_t>(length));
  } else {
    hold(block, kProgramText, text, static_cast<std::size_t>(length));
  }
}

void OrderedOutput::print(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  printInto(nullptr, format, arguments);
  va_end(arguments);
}

void OrderedOutput::printTo(OutputBlock* block, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  printInto(block, format, arguments);
  va_end(arguments);
}

void OrderedOutput::put(const char* text, OutputBlock* block) {
  if (block == nullptr) block = runningBlock();
  const std::size_t size = std::char_traits<char>::length(text);
  if (block->writesThrough) {
    writeThrough(kProgramText, text, size);
  } else {
    hold(block, kProgramText, text, size);
  }
}

OutputBlock* OrderedOutput::splitOffBlock() {
  OutputBlock* split = runningBlock();
  blocks_.push_back(std::make_unique<OutputBlock>());
  return split;
}

void OrderedOutput::closeBlock(OutputBlock* block, BlockEnd end) {
  if (end == BlockEnd::DroppedWhenOnlyFailures && onlyFailures_ && block->heldUntilClosed) {
    heldBytesInMemory_ -= block->heldBytes;
    block->held.clear();
    block->heldBytes = 0;
    if (block->spill != nullptr) std::fclose(block->spill);
    block->spill = nullptr;
  }
  block->complete = true;
  advance();
}

// The text printed since the last split becomes a complete block of its
// own; the text that follows is held until closed when holdNext.
void OrderedOutput::sealRunningText(bool holdNext) {
  OutputBlock* earlier = splitOffBlock();
  // Marked before the earlier block is closed, which may make the next
  // one first in line.
  blocks_.back()->heldUntilClosed = holdNext;
  closeBlock(earlier);
}

void OrderedOutput::beginConversionText() {
  if (onlyFailures_) sealRunningText(true);
}

void OrderedOutput::endConversionText() {
  if (onlyFailures_ && !blocks_.empty() && blocks_.back()->heldUntilClosed) {
    sealRunningText(false);
  }
}
