#include "check/logtext.h"

#include <memory>
#include <string_view>

#include "dosfs/fileops_try.h"

namespace {

// Counts line by line over the bytes as they come, a block at a time.
struct LineCounter {
  bool inFirstLine = true;  // still in the Ctrl-Z's own line
  bool afterCr = false;     // a LF next goes with that CR
  bool lineBegun = false;   // a line after the first has characters, and no end yet

  void Add(std::string_view bytes, UnreadText& unread) {
    for (const char c : bytes) {
      if (afterCr && c == '\n') {
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      if (inFirstLine) {
        if (afterCr) {
          inFirstLine = false;
        } else {
          unread.restOfLine = true;
        }
      } else if (afterCr) {
        ++unread.lines;
        lineBegun = false;
      } else {
        lineBegun = true;
      }
    }
  }
};

}  // namespace

int ReadUnreadText(const LineReader& reader, FileHandle log, UnreadText& unread) {
  unread = {};
  const std::string_view read = BytesFromCtrlZ(reader);
  if (read.empty()) return 0;
  LineCounter counter;
  counter.Add(read.substr(1), unread);  // after the Ctrl-Z itself
  constexpr size_t kBlock = size_t{64} * 1024;
  const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  for (;;) {
    size_t got = 0;
    if (int error = TryReadFile(log, block.get(), kBlock, got)) return error;
    if (got == 0) break;
    counter.Add(std::string_view(block.get(), got), unread);
  }
  if (counter.lineBegun) ++unread.lines;
  return 0;
}
