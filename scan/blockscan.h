// The line reader's fast paths: the text looked at 64 characters at a time,
// each compared with the one before it, giving bit masks of the places where
// the reading rules have something to do.
//
// Three kernels give the same results, one for each vector width: a portable
// one (here), and on x86-64 one with SSE2 (blockscan_sse2.cc) and one with
// AVX2 (blockscan_avx2.cc). The one of the width in use (cpu/vectorwidth.h)
// runs.
#pragma once

#include <cstddef>
#include <cstdint>

// The position of the first NUL or Ctrl-Z in [data, data + size), or `size`.
size_t FindNulOrCtrlZ(const char* data, size_t size);

// A marked line: its characters are [start, end), and a CR ends it at `end`.
struct MarkedLine {
  uint32_t start;
  uint32_t end;
  bool operator==(const MarkedLine&) const = default;
};

// The most FindMarkedLines looks at in one call. Every line it passes over
// starts and ends within that stretch, so none is too long to hold.
constexpr size_t kStretch = size_t{16} * 1024;

// Room for the lines FindMarkedLines writes: one marked line in two
// characters at most, and one more it may write and not count.
constexpr size_t kMarkedLinesRoom = kStretch / 2 + 1;

struct MarkedLines {
  size_t passed;    // [from, passed) holds whole lines only, every one looked at
  size_t count;     // how many of them are marked
  size_t looked;    // [from, looked) holds no NUL, no Ctrl-Z and no loose LF
  size_t lineEnds;  // how many lines [from, passed) holds: its CRs, each of which ends one
};

// Looks at the lines of `text` from `from` on, up to `end`, at most kStretch
// characters, as they were read: NULs and Ctrl-Z not yet taken out. `from` is
// where a line starts, and the character before it, text[from - 1], is read
// too: a CR whose LF, when one comes next, goes with it, or a LF. 64
// characters past `end` may be read, and mean nothing. Writes the marked
// lines into `lines` (kMarkedLinesRoom of them), in order, and passes over
// whole lines as far as it can vouch for them: it stops before a line that
// runs on past the stretch, and before a block that holds a NUL, a Ctrl-Z or
// a LF with no CR right before it. From there the reading rules are applied
// one line at a time.
MarkedLines FindMarkedLines(const char* text, size_t from, size_t end, MarkedLine* lines);

// FindMarkedLines for the log scan: the marked lines that CHECKLINE surely
// skips (linecompares::SurelySkipped) are passed over too, and only the others
// are written.
MarkedLines FindLinesToJudge(const char* text, size_t from, size_t end, MarkedLine* lines);
