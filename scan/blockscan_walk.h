// The walk of FindMarkedLines, shared by the kernels: each kernel's file
// includes it with its own look at a block and its own bit operations, and
// compiles it for its own instruction set (so it has internal linkage: no
// file can end up with another's copy).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/blockscan.h"
#include "scan/linecompares.h"

namespace {

constexpr size_t kBlock = 64;
static_assert(kStretch % kBlock == 0);

// What a kernel tells of the 64 characters at p, each compared with the one
// before it (p[-1] is read too).
struct BlockLook {
  uint64_t stars;    // the "*" characters
  uint64_t crs;      // the CRs: in a block not left to the rules, each ends a line
  bool leftToRules;  // a NUL, a Ctrl-Z, or a LF with no CR right before it
};

// The last block, cut short at `end`, looked at in a copy padded with
// blanks, which none of the characters looked for is.
template <class Kernel>
[[gnu::noinline]] BlockLook LookAtCopy(const char* text, size_t at, size_t end) {
  char copy[1 + kBlock];
  std::memset(copy, ' ', sizeof copy);
  copy[0] = text[at - 1];
  std::memcpy(copy + 1, text + at, end - at);
  return Kernel::Look(copy + 1);
}

// The first CR from `at` on, which lies before `limit`: the end of a line
// longer than the first look for it, away from the walk's own code.
[[gnu::noinline, gnu::cold]] inline size_t FindCrFurther(const char* text, size_t at,
                                                         size_t limit) {
  assert(at <= limit);
  const void* cr = std::memchr(text + at, '\r', limit - at);
  assert(cr != nullptr);
  return static_cast<size_t>(static_cast<const char*>(cr) - text);
}

// Where the lines after the last line end in [from, to) start, or `from`.
inline size_t PastLastLineEnd(const char* text, size_t from, size_t to) {
  while (to > from && text[to - 1] != '\r' && text[to - 1] != '\n') --to;
  return to;
}

// The blocks of a stretch that hold a "*", in order: where each lies, and
// its stars as bits. Each block looked at is written at the end of the list
// whatever it holds, and counted only when it holds a star, so that no block
// takes a branch that depends on it.
struct StarBlocks {
  uint64_t stars[kStretch / kBlock + 1];
  uint32_t at[kStretch / kBlock + 1];
  size_t count = 0;
  size_t lineEnds = 0;  // the CRs of every block passed, so the lines they end

  [[gnu::always_inline]] void Note(uint64_t bits, size_t block) {
    stars[count] = bits;
    at[count] = static_cast<uint32_t>(block);
    count += bits != 0;
  }
};

// The blocks of 64 characters from `at` on that end by `stop`, each after the
// one before, up to the first one left to the rules (`stopped` is then set).
// Gives the position of the first block not passed.
template <class Kernel>
[[gnu::always_inline]] inline size_t WalkBlockRun(const char* text, size_t at, size_t stop,
                                                  StarBlocks& blocks, bool& stopped) {
  for (; at + kBlock <= stop; at += kBlock) {
    const BlockLook look = Kernel::Look(text + at);
    if (look.leftToRules) [[unlikely]] {
      stopped = true;
      break;
    }
    blocks.Note(look.stars, at);
    blocks.lineEnds += Kernel::Count(look.crs);
  }
  return at;
}

// Drops the stars from `passed` on: the lines there are not whole. Every
// block still listed holds a star.
inline void DropStarsFrom(StarBlocks& blocks, size_t passed) {
  while (blocks.count > 0 && blocks.at[blocks.count - 1] >= passed) --blocks.count;
  if (blocks.count > 0) {
    uint64_t& last = blocks.stars[blocks.count - 1];
    const size_t kept = passed - blocks.at[blocks.count - 1];
    if (kept < kBlock) last &= (uint64_t{1} << kept) - 1;
    if (last == 0) --blocks.count;
  }
}

// Whether a character ends a line in a block with no loose LF: a CR, or the
// LF that goes with one.
inline constexpr struct LineEndTable {
  uint8_t ends[256] = {};
  constexpr LineEndTable() { ends[size_t{'\r'}] = ends[size_t{'\n'}] = 1; }
} kLineEnds;

// In blocks with no NUL, no Ctrl-Z and no loose LF, every CR ends a line and
// every LF goes with the CR before it: a line starts right after each of them,
// and a marked line ends at the first CR after its start. With `kJudged`, the
// marked lines CHECKLINE surely skips are passed over too.
template <class Kernel, bool kJudged>
MarkedLines WalkBlocks(const char* text, size_t from, size_t end, MarkedLine* lines) {
  const size_t stop = end - from < kStretch ? end : from + kStretch;
  StarBlocks blocks;
  bool stopped = false;
  size_t at = Kernel::Run(text, from, stop, blocks, stopped);
  if (!stopped && at < stop) {
    const BlockLook look = LookAtCopy<Kernel>(text, at, stop);
    if (!look.leftToRules) {
      blocks.Note(look.stars, at);
      blocks.lineEnds += Kernel::Count(look.crs);
      at = stop;
    }
  }
  // [passed, at) holds no CR, so every CR counted lies before `passed`.
  const size_t passed = PastLastLineEnd(text, from, at);
  DropStarsFrom(blocks, passed);
  // A "*" starts a line right after a CR, or after the LF that goes with one.
  // Each star is written down with its line's end whatever it is, and counted
  // only when it starts a line (and, with kJudged, CHECKLINE may not skip it),
  // so that no star takes a branch that depends on what it is.
  MarkedLine* next = lines;
  for (size_t k = 0; k < blocks.count; ++k) {
    const size_t block = blocks.at[k];
    uint64_t bits = blocks.stars[k];
    do {
      const size_t start = block + Kernel::Lowest(bits);
      const size_t lineEnd = Kernel::FindCr(text, start, passed);
      *next = {static_cast<uint32_t>(start), static_cast<uint32_t>(lineEnd)};
      unsigned counted = kLineEnds.ends[static_cast<unsigned char>(text[start - 1])];
      if constexpr (kJudged) {
        counted &= linecompares::SurelySkipped(text + start, lineEnd - start) ^ 1;
      }
      next += counted;
      bits &= bits - 1;
    } while (bits != 0);
  }
  const size_t count = static_cast<size_t>(next - lines);
  return {passed, count, at, blocks.lineEnds};
}

}  // namespace
