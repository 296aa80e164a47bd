// SPDX-License-Identifier: Apache-2.0
// What the program and its converters write, in the order that one
// conversion at a time would give, while conversions overlap. The
// program's own lines go through print and put; each running conversion
// owns a block that holds its converter's output and its closing lines
// until the blocks before it have been written. The first block in line
// writes through. While nothing has been split off, print is printf.
#ifndef BROVANTA_CORE_ORDERED_OUTPUT_H_
#define BROVANTA_CORE_ORDERED_OUTPUT_H_

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>

enum class OutputStream { Standard, Error };

// What becomes of a block when it is closed.
enum class BlockEnd {
  Shown,
  // Dropped, unwritten, when only failures are shown (showOnlyFailures);
  // else shown.
  DroppedWhenOnlyFailures,
};

struct OutputBlock;  // owned by the OrderedOutput that split it off; valid until closed
class ProgressLine;

#if defined(__MINGW32__)
// MinGW's C++ runtime prints with its own functions, which know %zu.
#define BROVANTA_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define BROVANTA_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define BROVANTA_PRINTF_FORMAT(f, a)
#endif

class OrderedOutput {
 public:
  OrderedOutput();
  ~OrderedOutput();
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  // Prints to standard output as printf does, after what was printed
  // before (the text after the last split).
  void print(const char* format, ...) BROVANTA_PRINTF_FORMAT(2, 3);
  // The same into block; nullptr: the text after the last split.
  void printTo(OutputBlock* block, const char* format, ...) BROVANTA_PRINTF_FORMAT(3, 4);
  // Prints text as it stands, as fputs to standard output does.
  void put(const char* text, OutputBlock* block = nullptr);

  // The text printed since the last split, up to and including the
  // command echo of a conversion that is about to start, becomes a block
  // of that conversion, open until closeBlock; what is printed next
  // follows it.
  OutputBlock* splitOffBlock();

  // Appends a converter's output to block: written at once while the
  // block is first in line; else held in memory, and in a temporary file
  // once the output held by all blocks passes a bound.
  void writeToBlock(OutputBlock* block, OutputStream stream, const char* data, std::size_t size);

  // Marks block complete. It is written out, with every complete block
  // after it, once the blocks before it are; then it is released.
  void closeBlock(OutputBlock* block, BlockEnd end = BlockEnd::Shown);

  // From now on a conversion's text, from beginConversionText to the
  // closing of its block, is held until then and may be dropped (-brief).
  void showOnlyFailures() { onlyFailures_ = true; }
  bool showsOnlyFailures() const { return onlyFailures_; }
  // With showOnlyFailures: what was printed before stays shown, and what
  // follows is the text of one conversion, held until its block (the next
  // split) is closed. endConversionText: what followed was not split off
  // (the file was refused or not started) and is shown as other lines are.
  void beginConversionText();
  void endConversionText();

  // From now on line (which outlives this) is taken away before each
  // write to the terminal and drawn again after.
  void showProgress(ProgressLine* line) { progress_ = line; }

 private:
  OutputBlock* runningBlock();
  void printInto(OutputBlock* block, const char* format, std::va_list arguments);
  void hold(OutputBlock* block, int piece, const char* data, std::size_t size);
  void writeThrough(int piece, const char* data, std::size_t size);
  void writeHeld(OutputBlock* block);
  void advance();
  void sealRunningText(bool holdNext);

  // The blocks in the order of a sequential run; the last one takes the
  // lines printed after the last split. Empty until the first print.
  std::deque<std::unique_ptr<OutputBlock>> blocks_;
  std::size_t heldBytesInMemory_ = 0;
  ProgressLine* progress_ = nullptr;
  bool onlyFailures_ = false;
};

#endif  // BROVANTA_CORE_ORDERED_OUTPUT_H_
