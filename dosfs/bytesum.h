// A running checksum of the bytes written to a file, to tell afterwards
// whether the file still holds exactly those bytes. The sum does not depend on
// how the bytes were cut into pieces, so the bytes written in many writes and
// read back in other pieces give the same sum.
//
// It is there to notice another program writing to the file, not to stand
// against one forging bytes: a program that may write the file may change it
// after the run as well. So it takes a few additions per 8 bytes: four lanes of
// running sums of 8-byte words and sums of those sums, which tell apart a
// changed, missing, added or moved word.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteSum {
  uint64_t sums[4] = {};        // per lane: the sum of its words so far
  uint64_t sumsOfSums[4] = {};  // per lane: the sum of those sums
  uint64_t length = 0;
  unsigned char pending[32] = {};  // the start of a block not yet complete
};

void AddBytes(ByteSum& sum, const char* data, size_t size);

// The sum of every byte added, in order.
uint64_t SumValue(const ByteSum& sum);
