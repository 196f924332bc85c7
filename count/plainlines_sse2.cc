// The SSE2 search of the plain lines: SSE2 is part of every x86-64 processor.
#include "count/plainlines_x86.h"

#if TALLYMAN_X86_KERNELS

#include <emmintrin.h>

size_t SkipPlainSse2(const char* data, size_t size, char first, std::vector<uint32_t>& starts) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrlZ = _mm_set1_epi8(0x1A);
  const __m128i wanted = _mm_set1_epi8(first);
  size_t i = 0;
  // With exactly 64 characters left the loop stops, since the last load of `next` would read one
  // past them.
  for (; i + 65 <= size; i += 64) {
    __m128i bad = nul;
    uint64_t hits = 0;
    for (size_t quarter = 0; quarter < 64; quarter += 16) {
      const char* at = data + i + quarter;
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      const __m128i isLf = _mm_cmpeq_epi8(here, lf);
      // Either half of a CR LF without the other leaves a nonzero byte; a LF at data[0] has no
      // pair here, so the caller tests it first.
      bad = _mm_or_si128(bad, _mm_xor_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf)));
      bad = _mm_or_si128(bad, _mm_cmpeq_epi8(here, nul));
      bad = _mm_or_si128(bad, _mm_cmpeq_epi8(here, ctrlZ));
      const __m128i hit = _mm_and_si128(isLf, _mm_cmpeq_epi8(next, wanted));
      hits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hit))} << quarter;
    }
    // Left before the hits are noted: the byte loop rescans this block and would push the same
    // starts again.
    if (_mm_movemask_epi8(bad) != 0) break;
    for (; hits != 0; hits &= hits - 1) {
      // A bit marks the LF: bit 5 in the block at 64 gives 70.
      starts.push_back(static_cast<uint32_t>(i + 1 + static_cast<size_t>(__builtin_ctzll(hits))));
    }
  }
  return i;
}

#endif
