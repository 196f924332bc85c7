#include "count/copylist.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "count/bumpline.h"
#include "scan/linereader.h"
#include "scan/text.h"

namespace {

// `name` is never empty. Most lines differ from it in their first character.
bool BeginsWith(std::string_view line, std::string_view name) {
  return line.size() >= name.size() && line[0] == name[0] &&
         std::memcmp(line.data(), name.data(), name.size()) == 0;
}

void Write(FileHandle file, std::string_view text) {
  WriteFile(file, text.data(), text.size(), kSiteNewListWrite);
}

// A Ctrl-Z ends the text of a list, but not the list: the Ctrl-Z and every
// byte after it follow the copied lines unchanged, so no byte is ever lost.
void CopyFromCtrlZ(const LineReader& reader, FileHandle oldList, FileHandle newList) {
  if (!reader.endedAtCtrlZ) return;
  Write(newList, BytesFromCtrlZ(reader));
  std::vector<char> block(size_t{64} * 1024);
  while (size_t got = ReadFile(oldList, block.data(), block.size(), kSiteOldListRead)) {
    Write(newList, std::string_view(block.data(), got));
  }
}

}  // namespace

void CopyList(FileHandle oldList, FileHandle newList, std::string_view fileName) {
  LineReader reader;
  StartLineReader(reader, oldList, kSiteOldListRead);
  std::string edited;
  while (!AtEndOfText(reader)) {
    bool lineHoldsLf = false;
    for (;;) {
      Piece piece = ReadPiece(reader, kMaxText, true);
      if (piece.end == PieceEnd::kPartial) {
        // Too long to be a line of any file: streamed through as it stands.
        do {
          Write(newList, piece.text);
          piece = ReadPiece(reader, SIZE_MAX, true);
        } while (piece.end == PieceEnd::kPartial);
        Write(newList, piece.text);
      } else if (BeginsWith(piece.text, fileName) && BUMPLINE(piece.text, edited)) {
        Write(newList, edited);
      } else {
        Write(newList, piece.text);
      }
      if (piece.end == PieceEnd::kSubLine) {
        Write(newList, "\n");
        lineHoldsLf = true;
        continue;
      }
      if (piece.end == PieceEnd::kLine || !lineHoldsLf) Write(newList, "\r\n");
      break;
    }
  }
  CopyFromCtrlZ(reader, oldList, newList);
}
