// The SSE2 kernel: SSE2 is part of every x86-64 processor.
#include "scan/blockscan_x86.h"

#if TALLYMAN_X86_KERNELS

#include <emmintrin.h>

#include <cassert>

#include "scan/blockscan_walk.h"

namespace {

__m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The bytes that are NUL or Ctrl-Z, as -1: the lesser of c and c ^ 1Ah is 0
// for those two alone.
__m128i NulOrCtrlZ16(__m128i chunk) {
  const __m128i folded = _mm_min_epu8(chunk, _mm_xor_si128(chunk, _mm_set1_epi8(0x1A)));
  return _mm_cmpeq_epi8(folded, _mm_setzero_si128());
}

struct Sse2 {
  [[gnu::always_inline]] static BlockLook Look(const char* p) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), star = _mm_set1_epi8('*');
    uint64_t stars = 0, crs = 0;
    __m128i leftToRules = _mm_setzero_si128();
    for (size_t part = 0; part < 4; ++part) {
      const __m128i here = Load(p + part * 16);
      const __m128i afterCr = _mm_cmpeq_epi8(Load(p + part * 16 - 1), cr);
      stars |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, star)))}
               << (part * 16);
      crs |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, cr)))}
             << (part * 16);
      const __m128i looseLf = _mm_andnot_si128(afterCr, _mm_cmpeq_epi8(here, lf));
      leftToRules = _mm_or_si128(leftToRules, _mm_or_si128(looseLf, NulOrCtrlZ16(here)));
    }
    return {stars, crs, _mm_movemask_epi8(leftToRules) != 0};
  }

  // The baseline has no POPCNT instruction: the compiler's own count.
  [[gnu::always_inline]] static uint32_t Count(uint64_t bits) {
    return static_cast<uint32_t>(__builtin_popcountll(bits));
  }

  // The whole blocks from `at` on, one at a time.
  static size_t Run(const char* text, size_t at, size_t stop, StarBlocks& blocks, bool& stopped) {
    return WalkBlockRun<Sse2>(text, at, stop, blocks, stopped);
  }

  [[gnu::always_inline]] static size_t Lowest(uint64_t bits) {
    assert(bits != 0);
    return static_cast<size_t>(__builtin_ctzll(bits));
  }

  // The first CR from `start` on, known to lie before `limit`; most lines are
  // short, and their first 64 characters are searched in one look.
  [[gnu::always_inline]] static size_t FindCr(const char* text, size_t start, size_t limit) {
    const __m128i cr = _mm_set1_epi8('\r');
    for (size_t part = 0; part < 4; ++part) {
      const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(Load(text + start + part * 16), cr));
      if (hits != 0)
        return start + part * 16 + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
    return FindCrFurther(text, start + 64, limit);
  }
};

}  // namespace

size_t FindNulOrCtrlZSse2(const char* data, size_t size) {
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    __m128i any = _mm_setzero_si128();
    for (size_t part = 0; part < 4; ++part) {
      any = _mm_or_si128(any, NulOrCtrlZ16(Load(data + i + part * 16)));
    }
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i < size; ++i) {
    if (data[i] == 0 || data[i] == 0x1A) return i;
  }
  return size;
}

MarkedLines FindMarkedLinesSse2(const char* text, size_t from, size_t end, MarkedLine* lines) {
  return WalkBlocks<Sse2, false>(text, from, end, lines);
}

MarkedLines FindLinesToJudgeSse2(const char* text, size_t from, size_t end, MarkedLine* lines) {
  return WalkBlocks<Sse2, true>(text, from, end, lines);
}

#endif
