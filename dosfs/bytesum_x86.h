// The AVX2 form of the read-back sum's additions.
#pragma once

#include <cstddef>

#include "cpu/vectorwidth.h"
#include "dosfs/bytesum.h"

#if TALLYMAN_X86_KERNELS

// Adds `count` blocks of 32 bytes to the four lanes of `sum`, as the portable
// form of bytesum.cc does. Only for a processor with AVX2.
void AddBlocksAvx2(ByteSum& sum, const unsigned char* blocks, size_t count);

#endif
