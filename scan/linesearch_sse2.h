// The SSE2 forms of the line reader's searches (linereader.cc), 16
// characters at a time, inline: most lines are short, and each piece read
// takes one search. Each gives the position of the first character it looks
// for, or, where it found none, the position it stopped at, from which the
// portable form searches on.
#pragma once

#include <cstddef>

#include "cpu/vectorwidth.h"

#if TALLYMAN_X86_KERNELS

#include <emmintrin.h>

// The first `c` in [from, end), looked for in the first `most` characters
// while 16 of them remain.
inline size_t SkipToCharSse2(const char* base, size_t from, size_t end, char c, size_t most) {
  const __m128i wanted = _mm_set1_epi8(c);
  size_t i = from;
  for (const size_t stop = from + most; i + 16 <= end && i < stop; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i;
}

// The first CR or LF in [from, end), looked for while 16 characters remain.
inline size_t SkipToLineBreakSse2(const char* base, size_t from, size_t end) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  size_t i = from;
  for (; i + 16 <= end; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i;
}

#endif
