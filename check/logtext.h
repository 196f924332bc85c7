// What the text of a log keeps from tallyman's scan: the lines after the
// Ctrl-Z that ends it.
#pragma once

#include <cstddef>

#include "dosfs/fileops.h"
#include "scan/linereader.h"

// What follows the Ctrl-Z, by the log's line ends (a CR, with a LF after it
// taken along).
struct UnreadText {
  bool restOfLine = false;  // characters after the Ctrl-Z before its line's end
  size_t lines = 0;         // lines after the Ctrl-Z's own, a last one without its end too

  bool Empty() const { return !restOfLine && lines == 0; }
};

// Once a Ctrl-Z ended the stream of `reader` on `log`: what stands after it,
// read on to the end of the file. 0, or the error number of a failed read.
int ReadUnreadText(const LineReader& reader, FileHandle log, UnreadText& unread);
