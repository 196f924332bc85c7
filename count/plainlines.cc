#include "count/plainlines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr char kCtrlZ = 0x1A;

// The vector loops below go 64 characters at a time and stop at the first
// 64 that hold what they look for; a byte loop then finds the exact place.
// The AVX2 forms are chosen at run time, on processors that have it.
#if defined(__x86_64__)
#define TALLYMAN_AVX2 __attribute__((target("avx2")))

bool avx2Allowed = true;

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && avx2Allowed;
}

// Pairs of the byte at i and the byte at i + 1: a CR exactly when a LF
// follows, and no NUL or Ctrl-Z. On the way, the starts of the lines whose
// first character is `first` (a LF and `first` behind it).
TALLYMAN_AVX2 size_t SkipPlainAvx2(const char* data, size_t size, char first,
                                   std::vector<uint32_t>& starts) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i nul = _mm256_setzero_si256();
  const __m256i ctrlZ = _mm256_set1_epi8(kCtrlZ);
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

size_t SkipPlain(const char* data, size_t size, char first, std::vector<uint32_t>& starts) {
  size_t i = 0;
#if defined(__x86_64__)
  if (HasAvx2()) return SkipPlainAvx2(data, size, first, starts);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrlZ = _mm_set1_epi8(kCtrlZ);
  const __m128i wanted = _mm_set1_epi8(first);
  for (; i + 65 <= size; i += 64) {
    __m128i bad = nul;
    uint64_t hits = 0;
    for (size_t quarter = 0; quarter < 64; quarter += 16) {
      const char* at = data + i + quarter;
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      const __m128i isLf = _mm_cmpeq_epi8(here, lf);
      bad = _mm_or_si128(bad, _mm_xor_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf)));
      bad = _mm_or_si128(bad, _mm_cmpeq_epi8(here, nul));
      bad = _mm_or_si128(bad, _mm_cmpeq_epi8(here, ctrlZ));
      const __m128i hit = _mm_and_si128(isLf, _mm_cmpeq_epi8(next, wanted));
      hits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hit))} << quarter;
    }
    if (_mm_movemask_epi8(bad) != 0) break;
    for (; hits != 0; hits &= hits - 1) {
      starts.push_back(static_cast<uint32_t>(i + 1 + static_cast<size_t>(__builtin_ctzll(hits))));
    }
  }
#else
  (void)first;
  (void)starts;
#endif
  return i;
}

// The first position in [0, size) that is not plain: a NUL, a Ctrl-Z, a CR
// without a LF after it, or a LF without a CR before it; `size` when none.
// The last character, whose successor is not known, is judged only as a NUL
// or Ctrl-Z; a CR there ends no line of the stretch anyway.
size_t FindIrregular(const char* data, size_t size, char first, std::vector<uint32_t>& starts) {
  if (size == 0) return 0;
  if (data[0] == '\n') return 0;
  if (data[0] == first) starts.push_back(0);
  for (size_t i = SkipPlain(data, size, first, starts); i + 1 < size; ++i) {
    const char c = data[i];
    if (c == '\0' || c == kCtrlZ) return i;
    if ((c == '\r') != (data[i + 1] == '\n')) return c == '\r' ? i : i + 1;
    if (c == '\n' && data[i + 1] == first) starts.push_back(static_cast<uint32_t>(i + 1));
  }
  const char last = data[size - 1];
  return last == '\0' || last == kCtrlZ ? size - 1 : size;
}

}  // namespace

PlainStretch FindPlainLines(const char* data, size_t size, char first,
                            std::vector<uint32_t>& starts) {
  PlainStretch stretch;
  starts.clear();
  const size_t irregular = FindIrregular(data, size, first, starts);
  stretch.irregular = irregular < size;
  // Whole lines only: the stretch ends after the last LF before the first
  // character that is not plain, and every such LF follows a CR.
  if (const void* lf = irregular > 0 ? memrchr(data, '\n', irregular) : nullptr) {
    stretch.end = static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
  }
  while (!starts.empty() && starts.back() >= stretch.end) starts.pop_back();
  return stretch;
}

void AllowAvx2ForPlainLines(bool allow) {
#if defined(__x86_64__)
  avx2Allowed = allow;
#else
  (void)allow;
#endif
}
