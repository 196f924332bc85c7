#include "cpu/vectorwidth.h"

namespace {

VectorWidth AskTheProcessor() {
#if TALLYMAN_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("popcnt")) {
    return VectorWidth::kAvx2;
  }
  return VectorWidth::kSse2;
#else
  return VectorWidth::kPortable;
#endif
}

}  // namespace

VectorWidth WidestVectorWidth() {
  static const VectorWidth widest = AskTheProcessor();
  return widest;
}

// The widths are in order: a processor that runs one runs every narrower one.
bool UseVectorWidth(VectorWidth width) {
  if (width > WidestVectorWidth()) return false;
  vectorwidth::InUse() = width;
  return true;
}
