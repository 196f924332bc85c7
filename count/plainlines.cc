#include "count/plainlines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "count/plainlines_x86.h"
#include "cpu/vectorwidth.h"

namespace {

constexpr char kCtrlZ = 0x1A;

// How far from the start of `data` the vector search of the width in use
// vouches for plain text (plainlines_x86.h), noting the starts of the lines of
// `first` on the way; the portable form leaves it all to the byte loop.
size_t SkipPlain([[maybe_unused]] const char* data, [[maybe_unused]] size_t size,
                 [[maybe_unused]] char first, [[maybe_unused]] std::vector<uint32_t>& starts) {
#if TALLYMAN_X86_KERNELS
  if (VectorWidthInUse() == VectorWidth::kAvx2) return SkipPlainAvx2(data, size, first, starts);
  if (VectorWidthInUse() == VectorWidth::kSse2) return SkipPlainSse2(data, size, first, starts);
#endif
  return 0;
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
