// The walk of FindMarkedLines, shared by the kernels: each kernel's file
// includes it with its own look at a block and its own bit operations, and
// compiles it for its own instruction set (so it has internal linkage: no
// file can end up with another's copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/blockscan.h"

namespace {

constexpr size_t kBlock = 64;
static_assert(kStretch % kBlock == 0);

// What a kernel tells of the 64 characters at p, each compared with the one
// before it (p[-1] is read too).
struct BlockLook {
  uint64_t starts;   // "*" right after a CR or a LF
  uint64_t crs;      // the CRs: in a block not left to the rules, each ends a line
  bool leftToRules;  // a NUL, a Ctrl-Z, or a LF with no CR right before it
};

// A block at the edge of what may be read: the first one of the buffer,
// after `before`, and the last one, cut short at `end`. Looked at in a copy
// padded with blanks, which none of the characters looked for is.
template <class Kernel>
[[gnu::noinline]] BlockLook LookAtCopy(const char* text, size_t at, size_t end, char before) {
  char copy[1 + kBlock];
  std::memset(copy, ' ', sizeof copy);
  copy[0] = at == 0 ? before : text[at - 1];
  std::memcpy(copy + 1, text + at, end - at < kBlock ? end - at : kBlock);
  return Kernel::Look(copy + 1);
}

// Where the lines after the last line end in [from, to) start, or `from`.
inline size_t PastLastLineEnd(const char* text, size_t from, size_t to) {
  while (to > from && text[to - 1] != '\r' && text[to - 1] != '\n') --to;
  return to;
}

// The blocks of a stretch that hold the start of a marked line, in order:
// where each lies, and its starts as bits. Each block looked at is written at
// the end whatever it holds, and counted only when it holds a start, so that
// no block takes a branch that depends on it.
struct StartBlocks {
  uint64_t starts[kStretch / kBlock + 1];
  uint32_t at[kStretch / kBlock + 1];
  size_t count = 0;
  size_t lineEnds = 0;  // the CRs of every block passed, so the lines they end

  [[gnu::always_inline]] void Note(uint64_t bits, size_t block) {
    starts[count] = bits;
    at[count] = static_cast<uint32_t>(block);
    count += bits != 0;
  }
};

// The blocks of 64 characters from `at` on that end by `stop`, each after the
// one before, up to the first one left to the rules (`stopped` is then set).
// Gives the position of the first block not passed.
template <class Kernel>
[[gnu::always_inline]] inline size_t WalkBlockRun(const char* text, size_t at, size_t stop,
                                                  StartBlocks& blocks, bool& stopped) {
  for (; at + kBlock <= stop; at += kBlock) {
    const BlockLook look = Kernel::Look(text + at);
    if (look.leftToRules) [[unlikely]] {
      stopped = true;
      break;
    }
    blocks.Note(look.starts, at);
    blocks.lineEnds += Kernel::Count(look.crs);
  }
  return at;
}

// In blocks with no NUL, no Ctrl-Z and no loose LF, every CR ends a line and
// every LF goes with the CR before it: a line starts right after each of them,
// and a marked line ends at the first CR after its start.
template <class Kernel>
MarkedLines WalkBlocks(const char* text, size_t from, size_t end, char before, MarkedLine* lines) {
  const size_t stop = end - from < kStretch ? end : from + kStretch;
  StartBlocks blocks;
  size_t at = from;
  bool stopped = false;
  // The buffer's first block has no character before it to compare with.
  if (at == 0 && at < stop) {
    const BlockLook look = LookAtCopy<Kernel>(text, at, end, before);
    stopped = look.leftToRules;
    if (!stopped) {
      blocks.Note(look.starts, 0);
      blocks.lineEnds += Kernel::Count(look.crs);
      at = kBlock < stop ? kBlock : stop;
    }
  }
  if (!stopped) at = Kernel::Run(text, at, stop, blocks, stopped);
  if (!stopped && at < stop) {
    const BlockLook look = LookAtCopy<Kernel>(text, at, end, before);
    if (!look.leftToRules) {
      blocks.Note(look.starts, at);
      blocks.lineEnds += Kernel::Count(look.crs);
      at = stop;
    }
  }
  // The whole marked lines, each with its end; one that is not whole is left
  // to the rules. [passed, at) holds no CR, so every CR counted lies before `passed`.
  const size_t passed = PastLastLineEnd(text, from, at);
  size_t count = 0;
  for (size_t k = 0; k < blocks.count; ++k) {
    for (uint64_t bits = blocks.starts[k]; bits != 0; bits &= bits - 1) {
      const size_t start = blocks.at[k] + Kernel::Lowest(bits);
      if (start >= passed) return {passed, count, at, blocks.lineEnds};
      lines[count++] = {static_cast<uint32_t>(start),
                        static_cast<uint32_t>(Kernel::FindCr(text, start, passed))};
    }
  }
  return {passed, count, at, blocks.lineEnds};
}

}  // namespace
