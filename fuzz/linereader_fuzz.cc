// The text-line reader over arbitrary bytes: the lines it hands out are those
// of the reference reading, whole lines or pieces of them, and no piece is
// longer than the limit it was asked for. Passing over unmarked lines, as the
// log scan does, leaves out only lines that do not begin with "*".
//
// Input: a control byte, a parameter byte, then the file's bytes.
//   control bit 0: read pieces with ReadPiece instead of whole lines
//   control bit 1: pieces: split them at LFs; whole lines: pass over the
//     unmarked ones first
//   control bits 2-3: filler before the bytes, so that they straddle the end
//     of the reader's first buffer: none, CR LF lines, NULs, one long line
//     holding LFs (pieces only)
//   parameter: the piece limit (1 to 255, 0 for none), and the filler length
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosfs/dosfile.h"
#include "fuzz/memfile.h"
#include "fuzz/textref.h"
#include "scan/linereader.h"
#include "scan/text.h"

namespace {

// The reader's first buffer holds this many characters (its block and the
// room behind it); fillers end within a few kilobytes of it.
constexpr size_t kReaderBuffer = 320 * 1024;

void Check(bool holds) {
  if (!holds) std::abort();
}

std::string Filler(int kind, uint8_t parameter) {
  size_t size = kReaderBuffer - 2048 + size_t{parameter} * 16;
  switch (kind) {
    case 1: {
      std::string lines;
      while (lines.size() + 2000 <= size) lines += std::string(1998, 'f') + "\r\n";
      return lines + std::string(size - lines.size(), 'g');
    }
    case 2:
      return std::string(size, '\0');
    case 3: {
      std::string line(size, 'h');
      for (size_t i = 70; i < size; i += 71) line[i] = '\n';
      return line;
    }
    default:
      return {};
  }
}

struct ReadLine {
  std::string text;
  bool endedByCr = false;
};

std::vector<ReadLine> ReadWholeLines(LineReader& reader, bool skipUnmarked) {
  std::vector<ReadLine> lines;
  for (;;) {
    if (skipUnmarked) SkipUnmarkedLines(reader);
    if (AtEndOfText(reader)) break;
    // No piece limit: the line's end is not told apart, only its text.
    lines.push_back({std::string(ReadTextLine(reader)), false});
  }
  return lines;
}

std::vector<ReadLine> ReadPieces(LineReader& reader, size_t limit, bool splitAtLf) {
  std::vector<ReadLine> lines;
  while (!AtEndOfText(reader)) {
    ReadLine line;
    for (;;) {
      Piece piece = ReadPiece(reader, limit, splitAtLf);
      Check(piece.text.size() <= limit);
      line.text += piece.text;
      if (piece.end == PieceEnd::kPartial) continue;
      if (piece.end == PieceEnd::kSubLine) {
        Check(splitAtLf);
        line.text += '\n';
        continue;
      }
      line.endedByCr = piece.end == PieceEnd::kLine;
      break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool IsMarked(const std::string& line) { return !line.empty() && line[0] == '*'; }

// The lines read are the reference lines in order, but for unmarked ones left out.
void CheckSkipped(const std::vector<ReadLine>& lines, const std::vector<RefLine>& expected) {
  size_t next = 0;
  for (const ReadLine& line : lines) {
    while (next < expected.size() && !IsMarked(expected[next].text) &&
           expected[next].text != line.text) {
      ++next;
    }
    Check(next < expected.size() && expected[next].text == line.text);
    ++next;
  }
  for (; next < expected.size(); ++next) Check(!IsMarked(expected[next].text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile file;
  const uint8_t control = size > 0 ? data[0] : 0;
  const uint8_t parameter = size > 1 ? data[1] : 0;
  std::string bytes(reinterpret_cast<const char*>(data) + (size > 2 ? 2 : size),
                    size > 2 ? size - 2 : 0);

  const bool pieces = (control & 1) != 0;
  const bool splitAtLf = pieces && (control & 2) != 0;
  const bool skipUnmarked = !pieces && (control & 2) != 0;
  const int fillerKind = (control >> 2) & 3;
  if (fillerKind == 3 && !pieces) return 0;  // one line longer than any text
  bytes = Filler(fillerKind, parameter) + bytes;
  const size_t limit = !pieces ? kMaxText : parameter == 0 ? SIZE_MAX : parameter;

  const std::vector<RefLine> expected = RefLines(bytes);
  if (!pieces) {
    for (const RefLine& line : expected) {
      if (line.text.size() > kMaxText) return 0;  // ends the run by design
    }
  }

  file.Fill(bytes);
  FileHandle handle = OpenForReading(file.path(), kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  const std::vector<ReadLine> lines =
      pieces ? ReadPieces(reader, limit, splitAtLf) : ReadWholeLines(reader, skipUnmarked);
  CloseFile(handle, kSiteLogClose);

  if (skipUnmarked) {
    CheckSkipped(lines, expected);
    return 0;
  }
  Check(lines.size() == expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    Check(lines[i].text == expected[i].text);
    if (pieces) Check(lines[i].endedByCr == expected[i].endedByCr);
  }
  return 0;
}
