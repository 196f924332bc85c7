// The AVX2 additions of the read-back sum: the four lanes as one register for
// the sums and one for the sums of sums, so that a block is one load and two
// additions. Only this function is compiled for AVX2, and it runs only where
// the processor has it.
#include "dosfs/bytesum_x86.h"

#if TALLYMAN_X86_KERNELS

#include <immintrin.h>

[[gnu::target("avx2")]] void AddBlocksAvx2(ByteSum& sum, const unsigned char* blocks,
                                           size_t count) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum.sums));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum.sumsOfSums));
  for (size_t i = 0; i < count; ++i, blocks += 32) {
    a = _mm256_add_epi64(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks)));
    b = _mm256_add_epi64(b, a);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum.sums), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum.sumsOfSums), b);
}

#endif
