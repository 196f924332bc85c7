#include "count/copylist.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "count/bumpline.h"
#include "count/linebegins.h"
#include "count/listpieces.h"
#include "count/plainlines.h"
#include "dosfs/dostext.h"
#include "scan/linereader.h"

namespace {

// Plain lines are copied a block at a time, from a buffer kept for the run.
constexpr size_t kBlockSize = size_t{1} << 20;

void Write(FileHandle file, std::string_view text) {
  WriteFile(file, text.data(), text.size(), kSiteNewListWrite);
}

// The buffer of the block copy, made once: every list of the run reuses it.
char* BlockBuffer() {
  static std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
  return buffer.get();
}

// A Ctrl-Z ends the text of a list, but not the list: the Ctrl-Z and every
// byte after it follow the copied lines unchanged, so no byte is ever lost.
void CopyFromCtrlZ(const LineReader& reader, FileHandle oldList, FileHandle newList) {
  if (!reader.endedAtCtrlZ) return;
  Write(newList, BytesFromCtrlZ(reader));
  char* block = BlockBuffer();
  while (size_t got = ReadFile(oldList, block, kBlockSize, kSiteOldListRead)) {
    const std::string_view bytes(block, got);
    WriteSpans(newList, &bytes, 1, kSiteNewListWrite);
  }
}

// Copies whole plain lines (plainlines.h), `lines` ending in CR LF: every
// byte as it stands, but for the lines of the file, which BUMPLINE edits.
// The unchanged stretches go out straight from `lines`.
void CopyPlainLines(std::string_view lines, const std::vector<uint32_t>& starts, FileHandle newList,
                    std::string_view fileName, std::string& edited) {
  size_t copied = 0;  // start of the stretch not written yet
  for (const size_t at : starts) {
    if (!lines.substr(at).starts_with(fileName)) continue;
    const size_t end = lines.find('\r', at);  // every line of `lines` ends in CR LF
    const std::string_view line = lines.substr(at, end - at);
    if (line.size() <= kMaxText && IsLineOf(line, fileName) &&
        BUMPLINE(line, fileName.size(), edited)) {
      const std::string_view spans[] = {lines.substr(copied, at - copied), edited};
      WriteSpans(newList, spans, 2, kSiteNewListWrite);
      copied = end;
    }
  }
  const std::string_view rest = lines.substr(copied);
  WriteSpans(newList, &rest, 1, kSiteNewListWrite);
}

}  // namespace

void CopyListLineByLine(FileHandle oldList, FileHandle newList, std::string_view fileName) {
  ListReader list;
  StartListReader(list, oldList, kSiteOldListRead);
  ListPiece piece;
  std::string edited;
  while (NextListPiece(list, piece)) {
    if (piece.editable && IsLineOf(piece.text, fileName) &&
        BUMPLINE(piece.text, fileName.size(), edited)) {
      Write(newList, edited);
    } else {
      Write(newList, piece.text);
    }
    Write(newList, piece.lineEnd);
  }
  CopyFromCtrlZ(list.lines, oldList, newList);
}

void CopyList(FileHandle oldList, FileHandle newList, std::string_view fileName) {
  // A name holding a line end begins no line; the line-by-line copy sees to it.
  if (fileName.find_first_of("\r\n") != std::string_view::npos) {
    CopyListLineByLine(oldList, newList, fileName);
    return;
  }
  char* block = BlockBuffer();
  std::string edited;
  std::vector<uint32_t> starts;  // of the lines that may begin with the name
  uint64_t copied = 0;           // bytes of the old list copied so far: whole plain lines
  size_t held = 0;               // bytes read after those, at the start of the block
  for (;;) {
    const size_t got = ReadFile(oldList, block + held, kBlockSize - held, kSiteOldListRead);
    if (got == 0 && held == 0) return;
    if (got == 0) break;  // the last line has no CR LF: the reading rules end it
    held += got;
    const PlainStretch plain = FindPlainLines(block, held, fileName[0], starts);
    CopyPlainLines(std::string_view(block, plain.end), starts, newList, fileName, edited);
    copied += plain.end;
    DropFromCache(oldList, copied);
    held -= plain.end;
    // Past the last plain line, a line too long for the block or the last
    // line of the list without its CR LF, the reading rules decide every
    // byte: the rest goes line by line, from the start of its first line.
    if (plain.irregular || (plain.end == 0 && held == kBlockSize)) break;
    std::memmove(block, block + plain.end, held);
  }
  SeekFile(oldList, copied, kSiteOldListRead);
  CopyListLineByLine(oldList, newList, fileName);
}
