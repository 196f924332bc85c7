#include "dosfs/bytesum.h"

#include <cstring>

#include "cpu/vectorwidth.h"
#include "dosfs/bytesum_x86.h"

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;  // odd: each step is a bijection

uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Four lanes of 8-byte words, each with its running sum and the sum of that.
// The lanes are kept in locals while the blocks go by: stores through the sum
// could alias the bytes read and would hold every step up.
void AddBlocksPortable(ByteSum& sum, const unsigned char* blocks, size_t count) {
  uint64_t a0 = sum.sums[0], a1 = sum.sums[1], a2 = sum.sums[2], a3 = sum.sums[3];
  uint64_t b0 = sum.sumsOfSums[0], b1 = sum.sumsOfSums[1], b2 = sum.sumsOfSums[2],
           b3 = sum.sumsOfSums[3];
  for (size_t i = 0; i < count; ++i, blocks += 32) {
    uint64_t words[4];
    std::memcpy(words, blocks, 32);
    a0 += words[0];
    a1 += words[1];
    a2 += words[2];
    a3 += words[3];
    b0 += a0;
    b1 += a1;
    b2 += a2;
    b3 += a3;
  }
  sum.sums[0] = a0;
  sum.sums[1] = a1;
  sum.sums[2] = a2;
  sum.sums[3] = a3;
  sum.sumsOfSums[0] = b0;
  sum.sumsOfSums[1] = b1;
  sum.sumsOfSums[2] = b2;
  sum.sumsOfSums[3] = b3;
}

// The additions of the width in use: the AVX2 form pays off from 8 blocks
// on; SSE2 has no form of its own, the portable one is compiled for it.
void AddBlocks(ByteSum& sum, const unsigned char* blocks, size_t count) {
#if TALLYMAN_X86_KERNELS
  if (VectorWidthInUse() == VectorWidth::kAvx2 && count >= 8) {
    return AddBlocksAvx2(sum, blocks, count);
  }
#endif
  AddBlocksPortable(sum, blocks, count);
}

}  // namespace

void AddBytes(ByteSum& sum, const char* data, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  size_t pending = sum.length % 32;
  sum.length += size;
  if (pending > 0) {
    size_t take = size < 32 - pending ? size : 32 - pending;
    std::memcpy(sum.pending + pending, bytes, take);
    bytes += take;
    size -= take;
    if (pending + take < 32) return;
    AddBlocks(sum, sum.pending, 1);
  }
  AddBlocks(sum, bytes, size / 32);
  bytes += size / 32 * 32;
  std::memcpy(sum.pending, bytes, size % 32);
}

uint64_t SumValue(const ByteSum& sum) {
  ByteSum last = sum;
  size_t pending = sum.length % 32;
  if (pending > 0) {
    std::memset(last.pending + pending, 0, 32 - pending);
    AddBlocks(last, last.pending, 1);
  }
  uint64_t value = sum.length * kMultiplier;
  for (size_t lane = 0; lane < 4; ++lane) {
    value = Rotate((value ^ last.sums[lane]) * kMultiplier, 31);
    value = Rotate((value ^ last.sumsOfSums[lane]) * kMultiplier, 31);
  }
  return value;
}
