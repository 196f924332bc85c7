#include "scan/blockmasks.h"

#include <cstring>

#include "scan/blockmasks_x86.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;

// 0x80 in each byte of `word` that equals `c`, 0 in the others: exact, with no
// carry from one byte into the next.
uint64_t BytesEqual(uint64_t word, char c) {
  const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The top bit of each byte of `bytes` gathered into bits 0 to 7, byte 0 first.
uint64_t GatherTopBits(uint64_t bytes) { return ((bytes >> 7) * 0x0102040810204080) >> 56; }

// Eight characters at a time in ordinary registers; a word is read as the
// machine stores it, so its first character is byte 0 only on a little-endian one.
void ClassifyPortable(const char* text, size_t blocks, BlockMasks* masks) {
  for (size_t b = 0; b < blocks; ++b) {
    BlockMasks m{0, 0, 0};
    for (unsigned w = 0; w < 8; ++w) {
      uint64_t word;
      std::memcpy(&word, text + b * 64 + w * 8, 8);
      if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
      m.cr |= GatherTopBits(BytesEqual(word, '\r')) << (w * 8);
      m.lf |= GatherTopBits(BytesEqual(word, '\n')) << (w * 8);
      m.star |= GatherTopBits(BytesEqual(word, '*')) << (w * 8);
    }
    masks[b] = m;
  }
}

size_t FindNulOrCtrlZPortable(const char* data, size_t size) {
  const void* ctrlZ = std::memchr(data, 0x1A, size);
  const size_t stop = ctrlZ ? static_cast<size_t>(static_cast<const char*>(ctrlZ) - data) : size;
  const void* nul = std::memchr(data, 0, stop);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : stop;
}

struct Kernel {
  void (*classify)(const char*, size_t, BlockMasks*);
  size_t (*findNulOrCtrlZ)(const char*, size_t);
};

bool Runs(MaskKernel kernel) {
#if TALLYMAN_X86_KERNELS
  __builtin_cpu_init();
  if (kernel == MaskKernel::kAvx2) return __builtin_cpu_supports("avx2");
  return true;  // every x86-64 processor has SSE2
#else
  return kernel == MaskKernel::kPortable;
#endif
}

Kernel KernelFor(MaskKernel kernel) {
#if TALLYMAN_X86_KERNELS
  if (kernel == MaskKernel::kAvx2) return {ClassifyAvx2, FindNulOrCtrlZAvx2};
  if (kernel == MaskKernel::kSse2) return {ClassifySse2, FindNulOrCtrlZSse2};
#endif
  (void)kernel;
  return {ClassifyPortable, FindNulOrCtrlZPortable};
}

Kernel& Active() {
  static Kernel active = KernelFor(BestMaskKernel());
  return active;
}

}  // namespace

MaskKernel BestMaskKernel() {
  if (Runs(MaskKernel::kAvx2)) return MaskKernel::kAvx2;
  if (Runs(MaskKernel::kSse2)) return MaskKernel::kSse2;
  return MaskKernel::kPortable;
}

bool UseMaskKernel(MaskKernel kernel) {
  if (!Runs(kernel)) return false;
  Active() = KernelFor(kernel);
  return true;
}

void ClassifyBlocks(const char* text, size_t blocks, BlockMasks* masks) {
  Active().classify(text, blocks, masks);
}

BlockMasks ClassifyPartialBlock(const char* text, size_t size) {
  char block[64] = {};
  std::memcpy(block, text, size);
  BlockMasks masks;
  Active().classify(block, 1, &masks);
  return masks;
}

size_t FindNulOrCtrlZ(const char* data, size_t size) { return Active().findNulOrCtrlZ(data, size); }
