// A list as its rewrite goes through it: its (sub-)lines in order, each
// handed out whole, or in chunks when it is too long to hold.
#pragma once

#include <cstddef>
#include <string_view>

#include "dosfs/fileops.h"
#include "fail/sites.h"
#include "scan/linereader.h"

// One piece of a list. A line that holds LFs is split at each LF into
// sub-lines; a (sub-)line of more than 32,767 characters comes in chunks
// that are never edited.
struct ListPiece {
  std::string_view text;
  size_t line = 0;             // the number of its (sub-)line in the list, from 1
  bool beginsSubLine = false;  // the first piece of its (sub-)line
  bool editable = false;       // a whole (sub-)line, which the counter edit may change
  bool endsSubLine = false;    // the last piece of its (sub-)line
  std::string_view lineEnd;    // what the copy writes after the piece: "\n", "\r\n" or nothing
};

struct ListReader {
  LineReader lines;
  bool inLine = false;       // a line has begun and its last sub-line is still to come
  bool lineHoldsLf = false;  // the line begun holds a LF
  bool inChunks = false;     // a (sub-)line too long to hold is being handed out
  size_t line = 0;           // the number of the last (sub-)line begun
};

void StartListReader(ListReader& list, FileHandle file, Site readSite,
                     OnReadError onReadError = OnReadError::kRaise);

// The next piece; false at the end of the list's text. Every sub-line is
// followed by a LF; a line is ended by CR LF, but for a last line that holds
// a LF and no CR ended: it is written as it stood, so a LF-only list keeps its form.
bool NextListPiece(ListReader& list, ListPiece& out);
