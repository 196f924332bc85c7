/*
 * Turns the pieces of a line reader into numbered, editable or chunked pieces with the line end
 * each needs; the flags in ListReader carry the state from one call to the next.
 */
#include "count/listpieces.h"

#include <cstdint>

#include "dosfs/dostext.h"

void StartListReader(ListReader& list, FileHandle file, Site readSite, OnReadError onReadError) {
  StartLineReader(list.lines, file, readSite, onReadError);
  list.inLine = false;
  list.lineHoldsLf = false;
  list.inChunks = false;
  list.line = 0;
}

bool NextListPiece(ListReader& list, ListPiece& out) {
  Piece piece;
  // Taken before inChunks is updated below: it still tells how the previous piece ended.
  out.beginsSubLine = !list.inChunks;
  if (list.inChunks) {
    // Too long to be a line of any file: the rest is handed out as it stands.
    piece = ReadPiece(list.lines, SIZE_MAX, true);
    out.editable = false;
  } else {
    if (!list.inLine) {
      // Asked only between lines; after a LF the line is still open, so its last sub-line comes
      // out even when empty.
      if (AtEndOfText(list.lines)) return false;
      list.inLine = true;
      list.lineHoldsLf = false;
    }
    piece = ReadPiece(list.lines, kMaxText, true);
    out.editable = piece.end != PieceEnd::kPartial;
  }
  out.text = piece.text;
  if (out.beginsSubLine) ++list.line;
  out.line = list.line;
  list.inChunks = piece.end == PieceEnd::kPartial;
  out.endsSubLine = !list.inChunks;
  out.lineEnd = {};
  if (piece.end == PieceEnd::kSubLine) {
    out.lineEnd = "\n";
    list.lineHoldsLf = true;
  } else if (piece.end != PieceEnd::kPartial) {
    // At the end of the text, "A" alone gains CR LF, but the "B" of "A\nB" gets nothing.
    if (piece.end == PieceEnd::kLine || !list.lineHoldsLf) out.lineEnd = "\r\n";
    list.inLine = false;
  }
  return true;
}
