// The characters the line reader looks for, found 64 at a time: the log scan
// passes over most of a log by looking only at these bit masks.
//
// Three kernels give the same results: the portable one, and on x86-64 one
// with SSE2 and one with AVX2. The best one the processor runs is chosen when
// first needed; tests may choose another.
#pragma once

#include <cstddef>
#include <cstdint>

// One block of 64 characters: bit i stands for its character i.
struct BlockMasks {
  uint64_t cr;    // CR
  uint64_t lf;    // LF
  uint64_t star;  // "*"
};

enum class MaskKernel { kPortable, kSse2, kAvx2 };

// Makes `kernel` the one used from now on; false, and nothing changed, when
// this processor cannot run it.
bool UseMaskKernel(MaskKernel kernel);

// The best kernel this processor runs.
MaskKernel BestMaskKernel();

// The masks of `blocks` blocks of 64 characters from `text`, into `masks`.
void ClassifyBlocks(const char* text, size_t blocks, BlockMasks* masks);

// The masks of the `size` characters from `text` (fewer than 64); the bits
// past them are clear.
BlockMasks ClassifyPartialBlock(const char* text, size_t size);

// The position of the first NUL or Ctrl-Z in [data, data + size), or `size`.
size_t FindNulOrCtrlZ(const char* data, size_t size);
