// The AVX2 search of the plain lines. The program is compiled for the x86-64
// baseline; only this function is compiled for AVX2, and it runs only where
// the processor has it.
#include "count/plainlines_x86.h"

#if TALLYMAN_X86_KERNELS

#include <immintrin.h>

[[gnu::target("avx2")]] size_t SkipPlainAvx2(const char* data, size_t size, char first,
                                             std::vector<uint32_t>& starts) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i nul = _mm256_setzero_si256();
  const __m256i ctrlZ = _mm256_set1_epi8(0x1A);
  const __m256i wanted = _mm256_set1_epi8(first);
  size_t i = 0;
  for (; i + 65 <= size; i += 64) {
    __m256i bad = nul;
    uint64_t hits = 0;
    for (size_t half = 0; half < 64; half += 32) {
      const char* at = data + i + half;
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
      const __m256i isLf = _mm256_cmpeq_epi8(here, lf);
      bad = _mm256_or_si256(
          bad, _mm256_xor_si256(_mm256_cmpeq_epi8(here, cr), _mm256_cmpeq_epi8(next, lf)));
      bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(here, nul));
      bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(here, ctrlZ));
      const __m256i hit = _mm256_and_si256(isLf, _mm256_cmpeq_epi8(next, wanted));
      hits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hit))} << half;
    }
    if (!_mm256_testz_si256(bad, bad)) break;
    for (; hits != 0; hits &= hits - 1) {
      starts.push_back(static_cast<uint32_t>(i + 1 + static_cast<size_t>(__builtin_ctzll(hits))));
    }
  }
  return i;
}

#endif
