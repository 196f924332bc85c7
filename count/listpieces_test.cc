#include "count/listpieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosfs/fileops_raise.h"
#include "tests/support/temp_dir.h"

namespace {

struct Seen {
  size_t line;
  bool begins;
  size_t size;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> PiecesOf(const std::string& list) {
  TempDir dir;
  WriteFileBytes(dir / "list", list);
  FileHandle file = OpenForReading({.path = dir / "list"}, kSiteOldListOpen);
  ListReader reader;
  StartListReader(reader, file, kSiteOldListRead);
  std::vector<Seen> seen;
  ListPiece piece;
  while (NextListPiece(reader, piece)) {
    seen.push_back({piece.line, piece.beginsSubLine, piece.text.size()});
  }
  CloseFile(file, kSiteOldListClose);
  return seen;
}

// Sub-lines split at a LF count as lines of their own, and the chunks of a
// line too long to hold carry the number of the line they belong to: the
// numbers tallyman-check and tallyman-top show for a list line.
TEST(ListPieces, NumberSubLinesAndKeepTheNumberAcrossChunks) {
  const std::string longLine(40000, 'x');
  const std::vector<Seen> seen = PiecesOf("A\r\nB\nCC\r\n" + longLine + "\r\nD\r\n\r\nE");
  const std::vector<Seen> expected = {
      {1, true, 1}, {2, true, 1}, {3, true, 2}, {4, true, 32767}, {4, false, 40000 - 32767},
      {5, true, 1}, {6, true, 0}, {7, true, 1},
  };
  EXPECT_EQ(seen, expected);
}

}  // namespace
