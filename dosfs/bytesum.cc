#include "dosfs/bytesum.h"

#include <cstring>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;  // odd: each step is a bijection

uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Four independent lanes of 8 bytes each, so a block costs a few cycles. The
// lanes are kept in locals while the blocks go by: stores through the sum
// could alias the bytes read and would hold every step up.
void AddBlocks(ByteSum& sum, const unsigned char* blocks, size_t count) {
  uint64_t a = sum.lanes[0], b = sum.lanes[1], c = sum.lanes[2], d = sum.lanes[3];
  for (size_t i = 0; i < count; ++i, blocks += 32) {
    uint64_t words[4];
    std::memcpy(words, blocks, 32);
    a = Rotate((a ^ words[0]) * kMultiplier, 29);
    b = Rotate((b ^ words[1]) * kMultiplier, 29);
    c = Rotate((c ^ words[2]) * kMultiplier, 29);
    d = Rotate((d ^ words[3]) * kMultiplier, 29);
  }
  sum.lanes[0] = a;
  sum.lanes[1] = b;
  sum.lanes[2] = c;
  sum.lanes[3] = d;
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
  for (uint64_t lane : last.lanes) value = Rotate((value ^ lane) * kMultiplier, 31);
  return value;
}
