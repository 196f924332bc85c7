// The walk of FindMarkedLines, shared by the kernels: each kernel's file
// includes it with its own look at a block and its own search for a line
// end, and compiles it for its own instruction set (so it has internal
// linkage: no file can end up with another's copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/blockscan.h"
#include "scan/text.h"

namespace {

constexpr size_t kBlock = 64;
constexpr size_t kGroup = 64;  // blocks looked at before their marked lines are written
// No more than one marked line starts in two characters.
constexpr size_t kMostInGroup = kGroup * kBlock / 2;
static_assert(kMarkedLinesRoom >= kMostInGroup);

// What a kernel tells of the 64 characters at p, each compared with the one
// before it (p[-1] is read too).
struct BlockLook {
  uint64_t starts;  // "*" right after a CR or a LF
  bool looseLf;     // a LF with no CR right before it
  bool lineEnds;    // a CR or a LF among p[-1] to p[62]
};

// The lowest set bit of `bits`, or 63 when there is none: with no branch.
inline size_t LowestBit(uint64_t bits) {
  return static_cast<size_t>(__builtin_ctzll(bits | uint64_t{1} << 63));
}

// A block at the edge of what may be read: the first one, after the line end
// that `from` follows, and the last one, cut short at `end`. Looked at in a
// copy, padded with NULs, which none of the characters looked for is.
template <BlockLook (*Look)(const char*)>
[[gnu::noinline]] BlockLook LookAtCopy(const char* text, size_t at, size_t from, size_t end) {
  char copy[1 + kBlock] = {};
  copy[0] = at == from ? '\n' : text[at - 1];
  std::memcpy(copy + 1, text + at, end - at < kBlock ? end - at : kBlock);
  return Look(copy + 1);
}

// Where the lines after the last line end in [from, to) start, or `from`.
inline size_t PastLastLineEnd(const char* text, size_t from, size_t to) {
  while (to > from && text[to - 1] != '\r' && text[to - 1] != '\n') --to;
  return to;
}

// In blocks with no loose LF, every CR ends a line and every LF goes with the
// CR before it: a line starts right after each of them, and a marked line
// ends at the first CR after its start.
template <BlockLook (*Look)(const char*), size_t (*FindCr)(const char*, size_t, size_t)>
MarkedLines WalkBlocks(const char* text, size_t from, size_t end, MarkedLine* lines) {
  size_t count = 0;
  size_t at = from;
  size_t groupsWithoutLineEnd = 0;
  bool stopped = false;
  while (!stopped && at < end && count + kMostInGroup <= kMarkedLinesRoom) {
    uint64_t starts[kGroup];
    uint64_t blocksWithStarts = 0;
    bool lineEnds = false;
    size_t b = 0;
    for (; b < kGroup && at + b * kBlock < end; ++b) {
      const size_t blockAt = at + b * kBlock;
      const BlockLook look = blockAt == from || end - blockAt < kBlock
                                 ? LookAtCopy<Look>(text, blockAt, from, end)
                                 : Look(text + blockAt);
      if (look.looseLf) {
        stopped = true;  // this block is left to the rules, line by line
        break;
      }
      starts[b] = look.starts;
      blocksWithStarts |= uint64_t{look.starts != 0} << b;
      lineEnds |= look.lineEnds;
    }
    for (uint64_t rest = blocksWithStarts; rest != 0; rest &= rest - 1) {
      const size_t k = LowestBit(rest);
      for (uint64_t bits = starts[k]; bits != 0; bits &= bits - 1) {
        const size_t start = at + k * kBlock + LowestBit(bits);
        lines[count++] = {start, FindCr(text, start, end)};
      }
    }
    at = at + b * kBlock < end ? at + b * kBlock : end;
    // A line longer than a text can be holds several groups with no line end:
    // the walk stops before such a line, and the rules measure it.
    groupsWithoutLineEnd = lineEnds ? 0 : groupsWithoutLineEnd + 1;
    if (groupsWithoutLineEnd * kGroup * kBlock >= kMaxText - 2 * kGroup * kBlock) stopped = true;
  }
  const size_t passed = PastLastLineEnd(text, from, at);
  // A marked line that is not whole is left to the rules.
  while (count > 0 && lines[count - 1].start >= passed) --count;
  return {passed, count};
}

}  // namespace
