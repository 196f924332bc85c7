#include "scan/markedlines.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "scan/blockmasks.h"
#include "scan/text.h"

namespace {

constexpr size_t kBlock = 64;
constexpr size_t kGroup = 64;  // blocks classified at a time

}  // namespace

// In a block whose every LF directly follows a CR, every CR ends a line and
// every LF goes with the CR before it: a line starts right after each of them.
MarkedLines FindMarkedLines(const char* text, size_t from, size_t end, size_t* starts) {
  BlockMasks masks[kGroup];
  size_t count = 0;
  size_t lineStart = from;  // where the line under way began
  uint64_t afterCr = 0;     // the character before the block is a CR
  uint64_t afterEnd = 1;    // ... is a CR or a LF: a line starts the block
  for (size_t at = from; at < end;) {
    size_t blocks = std::min((end - at) / kBlock, kGroup);
    if (blocks == 0) {
      masks[0] = ClassifyPartialBlock(text + at, end - at);
      blocks = 1;
    } else {
      ClassifyBlocks(text + at, blocks, masks);
    }
    for (size_t b = 0; b < blocks; ++b, at += kBlock) {
      const BlockMasks& m = masks[b];
      const uint64_t looseLf = m.lf & ~(m.cr << 1 | afterCr);
      // The line under way ends at the block's first CR (64 past it when none).
      const size_t firstCr = at + static_cast<size_t>(std::countr_zero(m.cr));
      if (looseLf != 0 || firstCr - lineStart > kMaxText || count + kBlock > kMarkedLinesRoom) {
        end = at;  // this block is left to the exact rules
        break;
      }
      const uint64_t ends = m.cr | m.lf;
      for (uint64_t marked = m.star & (ends << 1 | afterEnd); marked != 0; marked &= marked - 1) {
        starts[count++] = at + static_cast<size_t>(std::countr_zero(marked));
      }
      if (ends != 0) lineStart = at + kBlock - static_cast<size_t>(std::countl_zero(ends));
      afterCr = m.cr >> 63;
      afterEnd = ends >> 63;
    }
  }
  // The line under way is not whole: a start of it is no marked line found.
  while (count > 0 && starts[count - 1] >= lineStart) --count;
  return {lineStart, count};
}
