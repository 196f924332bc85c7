// The log scan's fast way over a log: the marked lines ahead, found from the
// block masks instead of line by line.
#pragma once

#include <cstddef>

// Room for the starts FindMarkedLines writes; it stops early rather than
// write more.
constexpr size_t kMarkedLinesRoom = 256;

struct MarkedLines {
  size_t passed;  // [from, passed) holds whole lines only, each looked at
  size_t count;   // how many of those lines are marked
};

// Looks at the lines of `text` from `from` on, up to `end`: `from` is where a
// line starts, and no LF there goes with the line end before it; the text
// holds no NUL and no Ctrl-Z. Writes where each marked line starts into
// `starts`, in order, and passes over whole lines as far as it can vouch for
// them: it stops before a line that runs on past `end`, a line that may be
// longer than a text can be, and a block that holds a LF no CR goes before.
// There the reading rules are applied one line at a time.
MarkedLines FindMarkedLines(const char* text, size_t from, size_t end, size_t* starts);
