#include "scan/linereader.h"

#include <algorithm>
#include <cstring>

#include "cpu/vectorwidth.h"
#include "dosfs/dosio.h"
#include "dosfs/dostext.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "fail/fatal.h"
#include "scan/blockscan.h"
#include "scan/linesearch_sse2.h"

namespace {

constexpr size_t kBufferSize = kLineReaderBuffer;
// Behind the characters read: what FindMarkedLines may read past their end.
constexpr size_t kBufferSlack = 64;
// Reads go to the start of a page of memory, where the system copies fastest:
// the characters kept from the last read are moved to end there.
constexpr size_t kPage = 4096;
constexpr char kCtrlZ = 0x1A;

// Removes the NUL characters of `data`, giving its new length.
size_t DropNuls(char* data, size_t size) {
  char* nul = static_cast<char*>(std::memchr(data, 0, size));
  if (nul == nullptr) return size;
  char* out = nul;
  for (char* in = nul + 1; in < data + size; ++in) {
    if (*in != 0) *out++ = *in;
  }
  return static_cast<size_t>(out - data);
}

// Makes text of the characters read and not yet looked at, [rawFrom, end): the
// first Ctrl-Z ends the stream, and nothing after it is read as text; NULs
// are dropped.
void CleanRest(LineReader& r) {
  if (r.rawFrom == r.end) return;
  char* fresh = r.buffer.get() + r.rawFrom;
  size_t size = r.end - r.rawFrom;
  // Most blocks hold neither a NUL nor a Ctrl-Z: one look tells.
  if (const size_t special = FindNulOrCtrlZ(fresh, size); special < size) {
    if (char* z = static_cast<char*>(std::memchr(fresh + special, kCtrlZ, size - special))) {
      r.endedAtCtrlZ = true;
      r.ctrlZBegin = static_cast<size_t>(z - r.buffer.get());
      r.ctrlZEnd = r.end;
      r.streamEnded = true;
      size = static_cast<size_t>(z - fresh);
    }
    r.end = r.rawFrom + DropNuls(fresh, size);
  }
  r.rawFrom = r.end;
}

// Reads more of the file behind the characters not yet handed out, as they
// come, without looking at them. False when nothing could be added: the
// stream has ended, or the buffer is full.
bool ReadMore(LineReader& r) {
  if (r.streamEnded) return false;
  const size_t kept = r.end - r.pos;
  const size_t to = r.origin + (kept + kPage - 1) / kPage * kPage - kept;
  if (r.pos != to) {
    std::memmove(r.buffer.get() + to, r.buffer.get() + r.pos, kept);
    r.end = to + kept;
    r.rawFrom = to + (r.rawFrom - r.pos);
    r.pos = to;
    // The walk compares the first character with the one before it.
    r.buffer[to - 1] = r.skipLf ? '\r' : '\n';
  }
  r.passed = r.nextMark = r.markCount = 0;
  const size_t limit = r.origin + kBufferSize;
  if (r.end == limit) return false;
  size_t got = 0;
  ClearHostError();
  if (ErrorNumber error = TryReadFile(r.file, r.buffer.get() + r.end, limit - r.end, got)) {
    if (r.onReadError == OnReadError::kRaise) Raise(error, r.readSite);
    r.readError = error;
    r.streamEnded = true;
    return false;
  }
  if (got == 0) {
    r.streamEnded = true;
    return false;
  }
  r.end += got;
  // What the walk may read past the characters read is never left unset.
  std::memset(r.buffer.get() + r.end, 0, kBufferSlack);
  return true;
}

// Reads more characters behind those not yet handed out, and makes text of
// them. False when none could be added: the stream has ended, or the buffer
// is full.
bool Fill(LineReader& r) {
  CleanRest(r);
  for (;;) {
    const size_t had = r.end - r.pos;
    if (!ReadMore(r)) return false;
    CleanRest(r);
    if (r.end - r.pos > had) return true;
  }
}

// The position of the first `c` in [from, end), or `end`. Most lines are
// short: at a vector width their first 64 characters are searched inline,
// and only a longer stretch goes to memchr.
size_t Search(const char* base, size_t from, size_t end, char c) {
  size_t i = from;
#if TALLYMAN_X86_KERNELS
  if (VectorWidthInUse() != VectorWidth::kPortable) {
    i = SkipToCharSse2(base, from, end, c, 64);
    if (i < end && base[i] == c) return i;
  }
#endif
  const void* hit = std::memchr(base + i, c, end - i);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : end;
}

// The position of the first CR or LF in [from, end), or `end`.
size_t SearchLineBreak(const char* base, size_t from, size_t end) {
  size_t i = from;
#if TALLYMAN_X86_KERNELS
  if (VectorWidthInUse() != VectorWidth::kPortable) i = SkipToLineBreakSse2(base, from, end);
#endif
  for (; i < end; ++i) {
    if (base[i] == '\r' || base[i] == '\n') return i;
  }
  return end;
}

// A CR directly after a LF of the line is an ordinary character, not a line end.
bool CrIsOrdinary(const LineReader& r, size_t cr) {
  return cr > r.pos ? r.buffer[cr - 1] == '\n' : r.afterLooseLf;
}

// Takes away the LF that follows a line-ending CR, when there is one.
void SkipLineEndLf(LineReader& r) {
  if (!r.skipLf) return;
  if (r.pos == r.end && !Fill(r)) return;
  if (r.buffer[r.pos] == '\n') ++r.pos;
  r.skipLf = false;
}

Piece HandOut(LineReader& r, size_t stop, size_t next, PieceEnd end) {
  Piece piece{std::string_view(r.buffer.get() + r.pos, stop - r.pos), end};
  r.pos = next;
  return piece;
}

}  // namespace

void StartLineReader(LineReader& reader, FileHandle file, Site readSite, OnReadError onReadError) {
  reader = LineReader();
  reader.file = file;
  reader.readSite = readSite;
  reader.onReadError = onReadError;
  reader.buffer = std::make_unique_for_overwrite<char[]>(kPage + kBufferSize + kBufferSlack);
  const auto address = reinterpret_cast<uintptr_t>(reader.buffer.get());
  // Before the text there is always a character: the line end before the
  // first line, which the walk reads.
  reader.origin = kPage - address % kPage;
  reader.pos = reader.end = reader.rawFrom = reader.origin;
  reader.buffer[reader.origin - 1] = '\n';
}

bool AtEndOfText(LineReader& r) {
  CleanRest(r);
  SkipLineEndLf(r);
  if (r.pos < r.end) return false;
  return !Fill(r);
}

Piece ReadPiece(LineReader& r, size_t limit, bool splitAtLf) {
  CleanRest(r);
  SkipLineEndLf(r);
  size_t scanned = 0;  // characters of the piece already known to hold no line end
  for (;;) {
    size_t from = r.pos + scanned;
    // Past limit + 1 characters the piece is known to be too long: look no further.
    const size_t bound = limit < r.end - r.pos ? r.pos + limit + 1 : r.end;
    size_t cr = r.end, lf = r.end, stop;
    if (splitAtLf) {
      // Every CR or LF found ends the piece or is passed at once: one search serves.
      stop = SearchLineBreak(r.buffer.get(), from, bound);
      if (stop < bound) (r.buffer[stop] == '\n' ? lf : cr) = stop;
    } else {
      stop = Search(r.buffer.get(), from, bound, '\r');
      if (stop < bound) cr = stop;
    }
    if (stop - r.pos > limit) {
      size_t chunk = r.pos + limit;
      r.afterLooseLf = r.buffer[chunk - 1] == '\n';
      return HandOut(r, chunk, chunk, PieceEnd::kPartial);
    }
    if (stop < r.end && stop == lf) {
      r.afterLooseLf = true;
      return HandOut(r, lf, lf + 1, PieceEnd::kSubLine);
    }
    if (stop < r.end) {
      if (CrIsOrdinary(r, cr)) {
        scanned = cr + 1 - r.pos;
        continue;
      }
      r.afterLooseLf = false;
      r.skipLf = true;
      return HandOut(r, cr, cr + 1, PieceEnd::kLine);
    }
    scanned = r.end - r.pos;
    if (!Fill(r)) {
      if (r.streamEnded) {
        r.afterLooseLf = false;
        return HandOut(r, r.end, r.end, PieceEnd::kStream);
      }
      // The buffer is full and holds no line end: hand out what it holds.
      r.afterLooseLf = r.buffer[r.end - 1] == '\n';
      return HandOut(r, r.end, r.end, PieceEnd::kPartial);
    }
  }
}

void SkipUnmarkedLines(LineReader& r) {
  for (;;) {
    // The marked lines found ahead, and the whole lines before them.
    while (r.nextMark < r.markCount && r.marks[r.nextMark].start < r.pos) ++r.nextMark;
    if (r.nextMark < r.markCount) {
      r.pos = r.marks[r.nextMark].start;
      r.skipLf = false;
      return;
    }
    // The look ahead is passed whole from here on.
    r.lines += r.aheadLines;
    r.aheadLines = 0;
    const char* base = r.buffer.get();
    if (r.pos < r.passed) {
      r.pos = r.passed;
      r.skipLf = base[r.pos - 1] == '\r';
    }
    if (r.pos == r.end && !ReadMore(r)) return;
    // The characters as read, NULs and Ctrl-Z not yet looked for: the walk
    // stops before a block that holds one.
    base = r.buffer.get();
    if (!r.marks) r.marks.reset(new MarkedLine[kMarkedLinesRoom]);
    const MarkedLines ahead = r.judgedOnly ? FindLinesToJudge(base, r.pos, r.end, r.marks.get())
                                           : FindMarkedLines(base, r.pos, r.end, r.marks.get());
    r.rawFrom = std::max(r.rawFrom, ahead.looked);
    r.aheadFrom = r.numberedTo = r.pos;
    r.aheadLines = ahead.lineEnds;
    r.numberedLines = 0;
    r.passed = ahead.passed;
    r.nextMark = 0;
    r.markCount = ahead.count;
    if (ahead.count > 0 || ahead.passed > r.pos) continue;
    // No whole line from here in what is read: read on, unless something
    // the walk leaves to the rules stopped it.
    if (ahead.looked == r.end && ReadMore(r)) continue;
    // One line by the rules.
    CleanRest(r);
    SkipLineEndLf(r);
    if (r.pos == r.end || base[r.pos] == '*') return;
    size_t from = r.pos;
    size_t cr;
    for (;;) {
      cr = Search(base, from, r.end, '\r');
      if (cr == r.end) return;  // the line runs on past what is read
      if (!CrIsOrdinary(r, cr)) break;
      from = cr + 1;
    }
    if (cr - r.pos > kMaxText) return;  // too long: ReadTextLine ends the run
    r.pos = cr + 1;
    ++r.lines;
    r.skipLf = true;
    r.afterLooseLf = false;
  }
}

std::span<const MarkedLine> ReadMarkedLines(LineReader& r) {
  for (;;) {
    SkipUnmarkedLines(r);
    if (r.nextMark < r.markCount) {
      // All of them at once; the reader goes on after the last.
      const std::span<const MarkedLine> ahead(r.marks.get() + r.nextMark, r.markCount - r.nextMark);
      r.pos = ahead.back().end + 1;
      r.skipLf = true;
      r.afterLooseLf = false;
      r.nextMark = r.markCount;
      return ahead;
    }
    if (AtEndOfText(r)) return {};
    const std::string_view line = ReadTextLine(r);
    ++r.lines;
    if (!line.empty() && line[0] == '*') {
      const auto start = static_cast<uint32_t>(line.data() - r.buffer.get());
      r.lineByRules = {start, start + static_cast<uint32_t>(line.size())};
      return {&r.lineByRules, 1};
    }
  }
}

size_t LineNumberOf(LineReader& r, const MarkedLine& line) {
  // A line read by the rules was counted as it was read.
  if (&line == &r.lineByRules) return r.lines;
  // In the look ahead every CR ends a line: the CRs before the line, counted
  // on from the line numbered last when it lies before.
  if (line.start < r.numberedTo) {
    r.numberedTo = r.aheadFrom;
    r.numberedLines = 0;
  }
  const char* base = r.buffer.get();
  r.numberedLines += static_cast<size_t>(std::count(base + r.numberedTo, base + line.start, '\r'));
  r.numberedTo = line.start;
  return r.lines + r.numberedLines + 1;
}

std::string_view BytesFromCtrlZ(const LineReader& r) {
  if (!r.endedAtCtrlZ) return {};
  return std::string_view(r.buffer.get() + r.ctrlZBegin, r.ctrlZEnd - r.ctrlZBegin);
}

std::string_view ReadTextLine(LineReader& r) {
  Piece piece = ReadPiece(r, kMaxText, false);
  if (piece.end == PieceEnd::kPartial) {
    NoteHostReason("a line of more than 32,767 characters");
    Raise(kIllegalFunctionCall, kSiteLogLineTooLong);
  }
  return piece.text;
}
