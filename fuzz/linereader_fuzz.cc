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
//     of the reader's first buffer: none, CR LF lines cut anywhere, NULs, one
//     long line holding LFs (pieces only)
//   control bits 4-7 and the parameter: the filler's length
//   parameter: the piece limit (1 to 255, 0 for none)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfs/dostext.h"
#include "dosfs/fileops_raise.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/memfile.h"
#include "scan/linereader.h"
#include "tests/support/textref.h"

namespace {

// The reader's first buffer holds kLineReaderBuffer characters; fillers end
// within a few kilobytes of it.
constexpr size_t kReaderBuffer = kLineReaderBuffer;
constexpr size_t kFillerLine = 2000;  // 1998 characters and CR LF

size_t FillerSize(uint8_t control, uint8_t parameter) {
  return kReaderBuffer - 2048 + size_t{parameter} * 16 + (control >> 4);
}

const std::string& FillerLines() {
  static const std::string lines = [] {
    std::string text;
    while (text.size() < kReaderBuffer + 4096) text += std::string(kFillerLine - 2, 'f') + "\r\n";
    return text;
  }();
  return lines;
}

// The file's bytes, and the lines the rules read from them. The filler's
// whole lines and its NULs are known without reading them again.
void MakeFile(int fillerKind, size_t fillerSize, const std::string& text, std::string& bytes,
              std::vector<RefLine>& expected) {
  switch (fillerKind) {
    case 1: {
      const size_t whole = fillerSize / kFillerLine * kFillerLine;
      bytes = FillerLines().substr(0, fillerSize) + text;
      expected.assign(whole / kFillerLine, RefLine{std::string(kFillerLine - 2, 'f'), true});
      for (RefLine& line : RefLines(std::string_view(bytes).substr(whole))) {
        expected.push_back(std::move(line));
      }
      return;
    }
    case 2:
      bytes = std::string(fillerSize, '\0') + text;
      expected = RefLines(text);
      return;
    case 3:
      bytes = std::string(fillerSize, 'h');
      for (size_t i = 70; i < fillerSize; i += 71) bytes[i] = '\n';
      bytes += text;
      expected = RefLines(bytes);
      return;
    default:
      bytes = text;
      expected = RefLines(text);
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
  const auto [control, parameter, text] = ReadReaderInput(data, size);

  const bool pieces = (control & 1) != 0;
  const bool splitAtLf = pieces && (control & 2) != 0;
  const bool skipUnmarked = !pieces && (control & 2) != 0;
  const int fillerKind = (control >> 2) & 3;
  if (fillerKind == 3 && !pieces) return 0;  // one line longer than any text
  const size_t limit = !pieces ? kMaxText : parameter == 0 ? SIZE_MAX : parameter;

  std::string bytes;
  std::vector<RefLine> expected;
  MakeFile(fillerKind, FillerSize(control, parameter), text, bytes, expected);
  if (!pieces) {
    for (const RefLine& line : expected) {
      if (line.text.size() > kMaxText) return 0;  // ends the run by design
    }
  }

  file.Fill(bytes);
  FileHandle handle = OpenForReading({.path = file.path()}, kSiteLogOpen);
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
