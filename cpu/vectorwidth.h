// The one choice of vector width for every kernel of the program: the block
// scan of the line reader, its line search, the plain-line search of the list
// copy and the read-back sum. Each kernel site has a form for each width it
// knows, each in a file of its own, and takes the widest it has that is no
// wider than the width in use.
#pragma once

// Whether this build has the x86-64 forms (SSE2, which every x86-64 processor
// has, and AVX2, chosen at run time); without them every site runs its
// portable form.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALLYMAN_X86_KERNELS 1
#else
#define TALLYMAN_X86_KERNELS 0
#endif

enum class VectorWidth { kPortable, kSse2, kAvx2 };

// The widest width this processor runs, asked of it once: AVX2 where it has
// AVX2, BMI and POPCNT; SSE2 on any other x86-64 processor; else portable.
VectorWidth WidestVectorWidth();

namespace vectorwidth {
// Set to the widest when first read, and by UseVectorWidth.
inline VectorWidth& InUse() {
  static VectorWidth inUse = WidestVectorWidth();
  return inUse;
}
}  // namespace vectorwidth

// The width every kernel site uses: the widest, unless a test chose another.
inline VectorWidth VectorWidthInUse() { return vectorwidth::InUse(); }

// The tests' hook: makes `width` the one every site uses from now on; false,
// and nothing changed, when this processor cannot run it.
bool UseVectorWidth(VectorWidth width);
