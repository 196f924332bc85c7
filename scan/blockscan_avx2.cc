// The AVX2 kernel. The program is compiled for the x86-64 baseline; only the
// code of this file after the headers is compiled for AVX2 (with BMI and
// POPCNT), and it runs only where the processor has them. The walk it
// includes has internal linkage, so no other file can end up with this copy.
#include "scan/blockscan_x86.h"

#if TALLYMAN_X86_KERNELS

#include <immintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/blockscan.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,popcnt")
#endif

#include "scan/blockscan_walk.h"

namespace {

[[gnu::always_inline]] inline __m256i Load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::always_inline]] inline uint64_t Mask(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// 0 in the bytes that are NUL or Ctrl-Z, and only there: c ^ 1Ah is 0 for a
// Ctrl-Z, and the lesser of the two is 0 for both.
[[gnu::always_inline]] inline __m256i NulOrCtrlZFolded(__m256i chunk) {
  return _mm256_min_epu8(chunk, _mm256_xor_si256(chunk, _mm256_set1_epi8(0x1A)));
}

// What would leave a block to the rules, gathered over the blocks looked at:
// `looseLf`, -1 in a byte where a LF with no CR right before it is, and
// `least`, 0 in a byte where a NUL or a Ctrl-Z is; and the CRs before each
// character, counted in `crsBefore`, in each byte's place.
struct Gathered {
  __m256i looseLf;
  __m256i least;
  __m256i crsBefore;
};

[[gnu::always_inline]] inline Gathered NothingGathered() {
  return {_mm256_setzero_si256(), _mm256_set1_epi8(-1), _mm256_setzero_si256()};
}

// The stars and the CRs of a block, as bits.
struct BlockBits {
  uint64_t stars;
  uint64_t crs;
};

// The one look at the 64 characters at p (p[-1] is read too): their stars and
// CRs, and into `gathered` what would leave them to the rules. A caller that
// does without a part of it has that part left out by the compiler.
[[gnu::always_inline]] inline BlockBits Classify(const char* p, Gathered& gathered) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  const __m256i star = _mm256_set1_epi8('*');
  const __m256i low = Load(p), high = Load(p + 32);
  const __m256i lowAfterCr = _mm256_cmpeq_epi8(Load(p - 1), cr);
  const __m256i highAfterCr = _mm256_cmpeq_epi8(Load(p + 31), cr);
  __m256i& looseLf = gathered.looseLf;
  looseLf = _mm256_or_si256(looseLf, _mm256_andnot_si256(lowAfterCr, _mm256_cmpeq_epi8(low, lf)));
  looseLf = _mm256_or_si256(looseLf, _mm256_andnot_si256(highAfterCr, _mm256_cmpeq_epi8(high, lf)));
  gathered.least = _mm256_min_epu8(gathered.least,
                                   _mm256_min_epu8(NulOrCtrlZFolded(low), NulOrCtrlZFolded(high)));
  gathered.crsBefore =
      _mm256_sub_epi8(_mm256_sub_epi8(gathered.crsBefore, lowAfterCr), highAfterCr);
  return {Mask(_mm256_cmpeq_epi8(low, star), _mm256_cmpeq_epi8(high, star)),
          Mask(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr))};
}

// Whether what was gathered leaves a block to the rules.
[[gnu::always_inline]] inline bool LeftToRules(const Gathered& gathered) {
  const __m256i left =
      _mm256_or_si256(gathered.looseLf, _mm256_cmpeq_epi8(gathered.least, _mm256_setzero_si256()));
  return !_mm256_testz_si256(left, left);
}

// The sum of the 32 bytes of `counts`.
[[gnu::always_inline]] inline size_t SumOfBytes(__m256i counts) {
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  const __m128i halves =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<size_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<size_t>(_mm_extract_epi64(halves, 1));
}

struct Avx2 {
  [[gnu::always_inline]] static BlockLook Look(const char* p) {
    Gathered gathered = NothingGathered();
    const BlockBits bits = Classify(p, gathered);
    return {bits.stars, bits.crs, LeftToRules(gathered)};
  }

  [[gnu::always_inline]] static uint32_t Count(uint64_t bits) {
    return static_cast<uint32_t>(_mm_popcnt_u64(bits));
  }

  // The whole blocks from `at` on that end by `stop`, as WalkBlockRun walks
  // them, but in runs of kRun blocks that take no branch of their own: what
  // would leave a block to the rules is gathered over the run and looked at
  // once at its end. A run that holds such a block is walked again, block by
  // block, to find it.
  static size_t Run(const char* text, size_t at, size_t stop, StarBlocks& blocks, bool& stopped) {
    constexpr size_t kRun = 16;
    while (at + kBlock <= stop) {
      const size_t runStop = stop - at < kRun * kBlock ? stop : at + kRun * kBlock;
      // The CRs before each character are counted in each byte's place (32 at
      // most): the CRs of [at - 1, block - 1), from the looks that are made anyway.
      Gathered gathered = NothingGathered();
      const size_t noted = blocks.count;
      size_t block = at;
      // Two blocks a turn: the loop's own count and jump are paid half as often.
#pragma GCC unroll 2
      for (; block + kBlock <= runStop; block += kBlock) {
        blocks.Note(Classify(text + block, gathered).stars, block);
      }
      if (LeftToRules(gathered)) [[unlikely]] {
        blocks.count = noted;
        return WalkBlockRun<Avx2>(text, at, runStop, blocks, stopped);
      }
      blocks.lineEnds +=
          SumOfBytes(gathered.crsBefore) - (text[at - 1] == '\r') + (text[block - 1] == '\r');
      at = block;
    }
    return at;
  }

  [[gnu::always_inline]] static size_t Lowest(uint64_t bits) {
    assert(bits != 0);
    return static_cast<size_t>(_tzcnt_u64(bits));
  }

  // The first CR from `start` on, known to lie before `limit`; most lines are
  // short, and their first 64 characters are searched in one look.
  [[gnu::always_inline]] static size_t FindCr(const char* text, size_t start, size_t limit) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const uint64_t hits = Mask(_mm256_cmpeq_epi8(Load(text + start), cr),
                               _mm256_cmpeq_epi8(Load(text + start + 32), cr));
    if (hits != 0) [[likely]]
      return start + static_cast<size_t>(_tzcnt_u64(hits));
    return FindCrFurther(text, start + 64, limit);
  }
};

}  // namespace

size_t FindNulOrCtrlZAvx2(const char* data, size_t size) {
  size_t i = 0;
  // The least of 256 folded characters is 0 only when one of them is a NUL or a Ctrl-Z.
  for (; i + 256 <= size; i += 256) {
    __m256i least = NulOrCtrlZFolded(Load(data + i));
    for (size_t k = 32; k < 256; k += 32) {
      least = _mm256_min_epu8(least, NulOrCtrlZFolded(Load(data + i + k)));
    }
    const __m256i zero = _mm256_cmpeq_epi8(least, _mm256_setzero_si256());
    if (!_mm256_testz_si256(zero, zero)) break;
  }
  for (; i < size; ++i) {
    if (data[i] == 0 || data[i] == 0x1A) return i;
  }
  return size;
}

MarkedLines FindMarkedLinesAvx2(const char* text, size_t from, size_t end, MarkedLine* lines) {
  return WalkBlocks<Avx2, false>(text, from, end, lines);
}

MarkedLines FindLinesToJudgeAvx2(const char* text, size_t from, size_t end, MarkedLine* lines) {
  return WalkBlocks<Avx2, true>(text, from, end, lines);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
