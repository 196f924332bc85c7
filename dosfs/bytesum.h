// A running checksum of the bytes written to a file, to tell afterwards
// whether the file still holds exactly those bytes. The sum does not depend on
// how the bytes were cut into pieces, so the bytes written in many writes and
// read back in other pieces give the same sum.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteSum {
  uint64_t lanes[4] = {0x243F6A8885A308D3, 0x13198A2E03707344, 0xA4093822299F31D0,
                       0x082EFA98EC4E6C89};
  uint64_t length = 0;
  unsigned char pending[32] = {};  // the start of a block not yet complete
};

void AddBytes(ByteSum& sum, const char* data, size_t size);

// The sum of every byte added, in order.
uint64_t SumValue(const ByteSum& sum);
