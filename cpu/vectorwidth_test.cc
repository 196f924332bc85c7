/*
 * Checks that the width in use starts as the widest, follows each width the processor runs and
 * ignores a wider one.
 */
#include "cpu/vectorwidth.h"

#include <gtest/gtest.h>

#include "tests/support/vector_widths.h"

TEST(VectorWidth, EveryWidthUpToTheWidestCanBeChosenAndNoWiderOne) {
  const VectorWidth widest = WidestVectorWidth();
  EXPECT_EQ(VectorWidthInUse(), widest);
#if TALLYMAN_X86_KERNELS
  EXPECT_GE(widest, VectorWidth::kSse2);  // every x86-64 processor has SSE2
#else
  EXPECT_EQ(widest, VectorWidth::kPortable);
#endif
  // Holds the last width accepted: where SSE2 is the widest, kAvx2 is refused and kSse2 stays.
  VectorWidth chosen = widest;
  for (VectorWidth width : {VectorWidth::kPortable, VectorWidth::kSse2, VectorWidth::kAvx2}) {
    const bool runs = width <= widest;
    EXPECT_EQ(UseVectorWidth(width), runs) << WidthName(width);
    if (runs) chosen = width;
    EXPECT_EQ(VectorWidthInUse(), chosen) << WidthName(width);  // a width refused changes nothing
  }
  UseVectorWidth(widest);
}
