// The vector searches of FindPlainLines for x86-64 processors: from the start
// of `data`, 64 characters at a time, the run of them in which every CR is
// followed by a LF, every LF follows a CR, and no NUL or Ctrl-Z stands (each
// character compared with the one after it, so 65 are read). Gives where it
// stops, a multiple of 64 before which everything is plain, and notes on the
// way the starts of the lines whose first character is `first` (a LF and
// `first` behind it). The byte loop of plainlines.cc goes on from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu/vectorwidth.h"

#if TALLYMAN_X86_KERNELS

size_t SkipPlainSse2(const char* data, size_t size, char first, std::vector<uint32_t>& starts);

// Only for a processor with AVX2.
size_t SkipPlainAvx2(const char* data, size_t size, char first, std::vector<uint32_t>& starts);

#endif
