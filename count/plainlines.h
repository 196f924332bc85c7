// Where a list is plain text: the stretch of it the copy may pass through as
// it stands, its lines found by their CR LF ends alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PlainStretch {
  size_t end = 0;          // just after the last CR LF of the plain lines; 0 when none
  bool irregular = false;  // the stretch ends before a character that is not plain
};

// The longest run of whole lines from the start of `data` in which every CR
// is followed by a LF, every LF follows a CR, and no NUL or Ctrl-Z stands.
// In such lines the reading rules change nothing: every CR ends a line and
// takes its LF along, so each line is the text before its CR LF. A line that
// runs on past `size` is not part of the stretch.
//
// Found in the same look: `starts` gets the starts of the stretch's lines
// whose first character is `first`, in order. The lines that begin with a
// name are among those that begin with its first character.
//
// The search goes 64 characters at a time at the vector width in use
// (cpu/vectorwidth.h), to the first 64 that hold what is not plain; a byte
// loop then finds the exact place.
PlainStretch FindPlainLines(const char* data, size_t size, char first,
                            std::vector<uint32_t>& starts);
