#include "count/copylist.h"

#include <string>
#include <vector>

#include "count/bumpline.h"
#include "count/linebegins.h"
#include "count/listpieces.h"
#include "scan/linereader.h"

namespace {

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
  ListReader list;
  StartListReader(list, oldList, kSiteOldListRead);
  ListPiece piece;
  std::string edited;
  while (NextListPiece(list, piece)) {
    if (piece.editable && LineBeginsWith(piece.text, fileName) && BUMPLINE(piece.text, edited)) {
      Write(newList, edited);
    } else {
      Write(newList, piece.text);
    }
    Write(newList, piece.lineEnd);
  }
  CopyFromCtrlZ(list.lines, oldList, newList);
}
