// What the program and its converters write, in the order that one
// conversion at a time would give, while conversions overlap. The program's
// own lines go through printOutput; each running conversion owns a block
// that holds its converter's output and its closing lines until the blocks
// before it have been written. The first block in line writes through.
// While nothing has been split off, printOutput is printf.
#ifndef BROVANTA_CORE_ORDERED_OUTPUT_H_
#define BROVANTA_CORE_ORDERED_OUTPUT_H_

#include <cstddef>

enum class OutputStream { Standard, Error };

struct OutputBlock;  // owned by this module; valid until closeBlock

// Prints to standard output as printf does, into the selected block.
#if defined(__MINGW32__)
// MinGW's C++ runtime prints with its own functions, which know %zu.
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void printOutput(const char* format, ...);

// Prints text as it stands, as fputs to standard output does.
void putOutput(const char* text);

// The text printed since the last split, up to and including the command
// echo of a conversion that is about to start, becomes a block of that
// conversion, open until closeBlock; what is printed next follows it.
OutputBlock* splitOffBlock();

// Appends a converter's output to block: written at once while the block
// is first in line; else held in memory, and in a temporary file once the
// output held by all blocks passes a bound.
void writeToBlock(OutputBlock* block, OutputStream stream, const char* data, std::size_t size);

// Makes printOutput print into block (nullptr: the text after the last
// split) and returns the selection it replaces.
OutputBlock* selectBlock(OutputBlock* block);

// Marks block complete. It is written out, with every complete block after
// it, once the blocks before it are; then it is released.
void closeBlock(OutputBlock* block);

#endif  // BROVANTA_CORE_ORDERED_OUTPUT_H_
