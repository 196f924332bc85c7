#include "scan/blockscan.h"

#include <cassert>
#include <cstring>

#include "scan/blockscan_walk.h"
#include "scan/blockscan_x86.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;

// 80h in each byte of `word` that equals `c`, 0 in the others: exact, with no
// carry from one byte into the next.
uint64_t BytesEqual(uint64_t word, char c) {
  const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The top bits of the bytes of `bytes` gathered into bits 0 to 7, byte 0 first.
uint64_t GatherTopBits(uint64_t bytes) { return ((bytes >> 7) * 0x0102040810204080) >> 56; }

struct Portable {
  // Eight characters at a time in ordinary registers.
  [[gnu::always_inline]] static BlockLook Look(const char* p) {
    uint64_t cr = 0, lf = 0, star = 0, special = 0;
    for (size_t w = 0; w < 8; ++w) {
      uint64_t word;
      std::memcpy(&word, p + w * 8, 8);
      if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
      cr |= GatherTopBits(BytesEqual(word, '\r')) << (w * 8);
      lf |= GatherTopBits(BytesEqual(word, '\n')) << (w * 8);
      star |= GatherTopBits(BytesEqual(word, '*')) << (w * 8);
      special |= BytesEqual(word, 0) | BytesEqual(word, 0x1A);
    }
    const uint64_t afterCr = cr << 1 | uint64_t{p[-1] == '\r'};
    return {star, cr, ((lf & ~afterCr) | special) != 0};
  }

  static uint32_t Count(uint64_t bits) { return static_cast<uint32_t>(__builtin_popcountll(bits)); }

  // The whole blocks from `at` on, one at a time.
  static size_t Run(const char* text, size_t at, size_t stop, StarBlocks& blocks, bool& stopped) {
    return WalkBlockRun<Portable>(text, at, stop, blocks, stopped);
  }

  static size_t Lowest(uint64_t bits) {
    assert(bits != 0);
    return static_cast<size_t>(__builtin_ctzll(bits));
  }

  // The first CR from `start` on, which lies before `limit`.
  static size_t FindCr(const char* text, size_t start, size_t limit) {
    assert(start <= limit);
    const void* cr = std::memchr(text + start, '\r', limit - start);
    assert(cr != nullptr);
    return static_cast<size_t>(static_cast<const char*>(cr) - text);
  }
};

MarkedLines FindMarkedLinesPortable(const char* text, size_t from, size_t end, MarkedLine* lines) {
  return WalkBlocks<Portable, false>(text, from, end, lines);
}

MarkedLines FindLinesToJudgePortable(const char* text, size_t from, size_t end, MarkedLine* lines) {
  return WalkBlocks<Portable, true>(text, from, end, lines);
}

size_t FindNulOrCtrlZPortable(const char* data, size_t size) {
  const void* ctrlZ = std::memchr(data, 0x1A, size);
  const size_t stop = ctrlZ ? static_cast<size_t>(static_cast<const char*>(ctrlZ) - data) : size;
  const void* nul = std::memchr(data, 0, stop);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : stop;
}

struct Kernel {
  size_t (*findNulOrCtrlZ)(const char*, size_t);
  MarkedLines (*findMarkedLines)(const char*, size_t, size_t, MarkedLine*);
  MarkedLines (*findLinesToJudge)(const char*, size_t, size_t, MarkedLine*);
};

// The kernels by vector width; a build without the x86 kernels never has
// another width in use than the portable one.
constexpr Kernel kKernels[] = {
    {FindNulOrCtrlZPortable, FindMarkedLinesPortable, FindLinesToJudgePortable},
#if TALLYMAN_X86_KERNELS
    {FindNulOrCtrlZSse2, FindMarkedLinesSse2, FindLinesToJudgeSse2},
    {FindNulOrCtrlZAvx2, FindMarkedLinesAvx2, FindLinesToJudgeAvx2},
#endif
};

const Kernel& InUse() { return kKernels[static_cast<size_t>(VectorWidthInUse())]; }

// A walk starts where a line starts, right after a line end, and looks at no
// more than what there is.
void CheckWalkStart([[maybe_unused]] const char* text, [[maybe_unused]] size_t from,
                    [[maybe_unused]] size_t end) {
  assert(from <= end);
  assert(text[from - 1] == '\r' || text[from - 1] == '\n');
}

}  // namespace

size_t FindNulOrCtrlZ(const char* data, size_t size) { return InUse().findNulOrCtrlZ(data, size); }

MarkedLines FindMarkedLines(const char* text, size_t from, size_t end, MarkedLine* lines) {
  CheckWalkStart(text, from, end);
  return InUse().findMarkedLines(text, from, end, lines);
}

MarkedLines FindLinesToJudge(const char* text, size_t from, size_t end, MarkedLine* lines) {
  CheckWalkStart(text, from, end);
  return InUse().findLinesToJudge(text, from, end, lines);
}
