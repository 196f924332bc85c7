// Compiled for the x86-64 baseline like the rest of the program: the AVX2
// functions alone carry the target attribute, so the program still runs on a
// processor without AVX2, where they are never called.
#include "scan/blockmasks_x86.h"

#if TALLYMAN_X86_KERNELS

#include <immintrin.h>

// Helpers that use 256-bit intrinsics need it too: the compiler refuses to inline those into a
// function without the target.
#define TALLYMAN_AVX2 __attribute__((target("avx2")))

namespace {

uint64_t Mask16(__m128i chunk, __m128i wanted) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
}

TALLYMAN_AVX2 uint64_t Mask32(__m256i chunk, __m256i wanted) {
  // A match in byte 31 makes the int negative; without the cast to unsigned, widening would set
  // bits 32 to 63 as well.
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, wanted)));
}

// The bytes that are NUL or Ctrl-Z, as -1: the lesser of c and c ^ 1Ah is 0
// for those two alone.
__m128i NulOrCtrlZ16(__m128i chunk) {
  // The lesser must be taken unsigned. For "A", 41h ^ 1Ah is 5Bh, so 41h stays and is not 0.
  const __m128i folded = _mm_min_epu8(chunk, _mm_xor_si128(chunk, _mm_set1_epi8(0x1A)));
  return _mm_cmpeq_epi8(folded, _mm_setzero_si128());
}

TALLYMAN_AVX2 __m256i NulOrCtrlZ32(__m256i chunk) {
  const __m256i folded = _mm256_min_epu8(chunk, _mm256_xor_si256(chunk, _mm256_set1_epi8(0x1A)));
  return _mm256_cmpeq_epi8(folded, _mm256_setzero_si256());
}

// Gives the exact position, both in a block where a vector loop stopped and in the last
// characters, fewer than 64. The caller has already ruled out everything before `from`.
size_t FindNulOrCtrlZTail(const char* data, size_t from, size_t size) {
  for (size_t i = from; i < size; ++i) {
    if (data[i] == 0 || data[i] == 0x1A) return i;
  }
  return size;
}

}  // namespace

void ClassifySse2(const char* text, size_t blocks, BlockMasks* masks) {
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), star = _mm_set1_epi8('*');
  for (size_t b = 0; b < blocks; ++b) {
    BlockMasks m{0, 0, 0};
    for (unsigned part = 0; part < 4; ++part) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + b * 64 + part * 16));
      // Character 50 is bit 2 of part 3 and lands at 2 + 48 = 50.
      m.cr |= Mask16(chunk, cr) << (part * 16);
      m.lf |= Mask16(chunk, lf) << (part * 16);
      m.star |= Mask16(chunk, star) << (part * 16);
    }
    masks[b] = m;
  }
}

size_t FindNulOrCtrlZSse2(const char* data, size_t size) {
  size_t i = 0;
  // Loads stay within the data: with size 100 one block is looked at here, and 64 to 99 are left
  // to the tail.
  for (; i + 64 <= size; i += 64) {
    __m128i any = _mm_setzero_si128();
    for (unsigned part = 0; part < 4; ++part) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + part * 16));
      any = _mm_or_si128(any, NulOrCtrlZ16(chunk));
    }
    // `any` no longer tells which part matched, so `i` stays at the block's start and the tail
    // looks through it again.
    if (_mm_movemask_epi8(any) != 0) break;
  }
  return FindNulOrCtrlZTail(data, i, size);
}

TALLYMAN_AVX2 void ClassifyAvx2(const char* text, size_t blocks, BlockMasks* masks) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  const __m256i star = _mm256_set1_epi8('*');
  for (size_t b = 0; b < blocks; ++b) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + b * 64));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + b * 64 + 32));
    // The shift binds tighter than the "or", so only the high half moves: character 40 is its bit
    // 8 and lands at 40. Mask32 returns 64 bits, which a shift by 32 needs.
    masks[b] = {Mask32(low, cr) | Mask32(high, cr) << 32, Mask32(low, lf) | Mask32(high, lf) << 32,
                Mask32(low, star) | Mask32(high, star) << 32};
  }
}

TALLYMAN_AVX2 size_t FindNulOrCtrlZAvx2(const char* data, size_t size) {
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    const __m256i any = _mm256_or_si256(NulOrCtrlZ32(low), NulOrCtrlZ32(high));
    // testz gives 1 when no bit is set, so the loop ends at the first block with a match.
    if (!_mm256_testz_si256(any, any)) break;
  }
  return FindNulOrCtrlZTail(data, i, size);
}

#endif
