#include "dosfs/bytesum.h"

#include <cstring>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;  // odd: each step is a bijection

uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Four independent lanes of 8 bytes each, so a block costs a few cycles.
void AddBlock(ByteSum& sum, const unsigned char* block) {
  for (size_t lane = 0; lane < 4; ++lane) {
    uint64_t word;
    std::memcpy(&word, block + 8 * lane, 8);
    sum.lanes[lane] = Rotate((sum.lanes[lane] ^ word) * kMultiplier, 29);
  }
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
    AddBlock(sum, sum.pending);
  }
  for (; size >= 32; bytes += 32, size -= 32) AddBlock(sum, bytes);
  std::memcpy(sum.pending, bytes, size);
}

uint64_t SumValue(const ByteSum& sum) {
  ByteSum last = sum;
  size_t pending = sum.length % 32;
  if (pending > 0) {
    std::memset(last.pending + pending, 0, 32 - pending);
    AddBlock(last, last.pending);
  }
  uint64_t value = sum.length * kMultiplier;
  for (uint64_t lane : last.lanes) value = Rotate((value ^ lane) * kMultiplier, 31);
  return value;
}
