#include "count/copylist.h"

#include <cstdint>
#include <cstring>
#include <string>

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
}
