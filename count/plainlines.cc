#include "count/plainlines.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kCtrlZ = 0x1A;

// The first position in [0, size) that is not plain: a NUL, a Ctrl-Z, a CR
// without a LF after it, or a LF without a CR before it; `size` when none.
// The last character, whose successor is not known, is judged only as a NUL
// or Ctrl-Z; a CR there ends no line of the stretch anyway.
size_t FindIrregular(const char* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] == '\n') return 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen pairs at a time: the byte at i is a CR exactly when the byte at
  // i + 1 is a LF, and neither is a NUL or Ctrl-Z.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrlZ = _mm_set1_epi8(kCtrlZ);
  for (; i + 17 <= size; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    __m128i bad = _mm_xor_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(here, nul));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(here, ctrlZ));
    if (_mm_movemask_epi8(bad) != 0) break;
  }
#endif
  for (; i + 1 < size; ++i) {
    const char c = data[i];
    if (c == '\0' || c == kCtrlZ) return i;
    if ((c == '\r') != (data[i + 1] == '\n')) return c == '\r' ? i : i + 1;
  }
  const char last = data[size - 1];
  return last == '\0' || last == kCtrlZ ? size - 1 : size;
}

}  // namespace

PlainStretch FindPlainLines(const char* data, size_t size) {
  PlainStretch stretch;
  const size_t irregular = FindIrregular(data, size);
  stretch.irregular = irregular < size;
  // Whole lines only: the stretch ends after the last LF before the first
  // character that is not plain, and every such LF follows a CR.
  if (const void* lf = irregular > 0 ? memrchr(data, '\n', irregular) : nullptr) {
    stretch.end = static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
  }
  return stretch;
}

size_t FindLineBeginningWith(std::string_view lines, size_t from, std::string_view name) {
  const char* data = lines.data();
  const size_t size = lines.size();
  if (from < size && lines.substr(from).starts_with(name)) return from;
  // Every other line begins after a LF: look for a LF and the name's first
  // character behind it, then compare the rest.
  size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i first = _mm_set1_epi8(name[0]);
  for (; i + 17 <= size; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(next, first))));
    while (hits != 0) {
      const size_t start = i + 1 + static_cast<size_t>(__builtin_ctz(hits));
      if (lines.substr(start).starts_with(name)) return start;
      hits &= hits - 1;
    }
  }
#endif
  for (; i + 1 < size; ++i) {
    if (data[i] == '\n' && lines.substr(i + 1).starts_with(name)) return i + 1;
  }
  return size;
}
