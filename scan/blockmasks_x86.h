// The block-mask kernels of x86-64 processors, SSE2 and AVX2.
#pragma once

#include <cstddef>

#include "scan/blockmasks.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALLYMAN_X86_KERNELS 1

void ClassifySse2(const char* text, size_t blocks, BlockMasks* masks);
size_t FindNulOrCtrlZSse2(const char* data, size_t size);

// Only for a processor with AVX2.
void ClassifyAvx2(const char* text, size_t blocks, BlockMasks* masks);
size_t FindNulOrCtrlZAvx2(const char* data, size_t size);

#else
#define TALLYMAN_X86_KERNELS 0
#endif
