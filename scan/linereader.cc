#include "scan/linereader.h"

#include <algorithm>
#include <cstring>

#include "cpu/vectorwidth.h"
#include "dosfs/dostext.h"
#include "dosfs/fileops_try.h"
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
  LineReader::Text& t = r.text;
  if (t.rawFrom == t.end) return;
  char* fresh = t.buffer.get() + t.rawFrom;
  size_t size = t.end - t.rawFrom;
  // Most blocks hold neither a NUL nor a Ctrl-Z: one look tells.
  if (const size_t special = FindNulOrCtrlZ(fresh, size); special < size) {
    if (char* z = static_cast<char*>(std::memchr(fresh + special, kCtrlZ, size - special))) {
      r.stream.atCtrlZ = true;
      r.stream.ctrlZBegin = static_cast<size_t>(z - t.buffer.get());
      r.stream.ctrlZEnd = t.end;
      r.stream.ended = true;
      size = static_cast<size_t>(z - fresh);
    }
    t.end = t.rawFrom + DropNuls(fresh, size);
  }
  t.rawFrom = t.end;
}

// Reads more of the file behind the characters not yet handed out, as they
// come, without looking at them. False when nothing could be added: the
// stream has ended, or the buffer is full.
bool ReadMore(LineReader& r) {
  LineReader::Text& t = r.text;
  if (r.stream.ended) return false;
  const size_t kept = t.end - t.pos;
  const size_t to = t.origin + (kept + kPage - 1) / kPage * kPage - kept;
  if (t.pos != to) {
    std::memmove(t.buffer.get() + to, t.buffer.get() + t.pos, kept);
    t.end = to + kept;
    t.rawFrom = to + (t.rawFrom - t.pos);
    t.pos = to;
    // The walk compares the first character with the one before it.
    t.buffer[to - 1] = t.skipLf ? '\r' : '\n';
  }
  r.ahead.passed = r.ahead.nextMark = r.ahead.markCount = 0;
  const size_t limit = t.origin + kBufferSize;
  if (t.end == limit) return false;
  size_t got = 0;
  ClearHostError();
  if (ErrorNumber error = TryReadFile(r.source.file, t.buffer.get() + t.end, limit - t.end, got)) {
    if (r.source.onReadError == OnReadError::kRaise) Raise(error, r.source.readSite);
    r.stream.readError = error;
    r.stream.ended = true;
    return false;
  }
  if (got == 0) {
    r.stream.ended = true;
    return false;
  }
  t.end += got;
  // What the walk may read past the characters read is never left unset.
  std::memset(t.buffer.get() + t.end, 0, kBufferSlack);
  return true;
}

// Reads more characters behind those not yet handed out, and makes text of
// them. False when none could be added: the stream has ended, or the buffer
// is full.
bool Fill(LineReader& r) {
  CleanRest(r);
  for (;;) {
    const size_t had = r.text.end - r.text.pos;
    if (!ReadMore(r)) return false;
    CleanRest(r);
    if (r.text.end - r.text.pos > had) return true;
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
  return cr > r.text.pos ? r.text.buffer[cr - 1] == '\n' : r.text.afterLooseLf;
}

// Takes away the LF that follows a line-ending CR, when there is one.
void SkipLineEndLf(LineReader& r) {
  if (!r.text.skipLf) return;
  if (r.text.pos == r.text.end && !Fill(r)) return;
  if (r.text.buffer[r.text.pos] == '\n') ++r.text.pos;
  r.text.skipLf = false;
}

Piece HandOut(LineReader& r, size_t stop, size_t next, PieceEnd end) {
  Piece piece{std::string_view(r.text.buffer.get() + r.text.pos, stop - r.text.pos), end};
  r.text.pos = next;
  return piece;
}

}  // namespace

void StartLineReader(LineReader& reader, FileHandle file, Site readSite, OnReadError onReadError) {
  reader = LineReader();
  reader.source.file = file;
  reader.source.readSite = readSite;
  reader.source.onReadError = onReadError;
  reader.text.buffer = std::make_unique_for_overwrite<char[]>(kPage + kBufferSize + kBufferSlack);
  const auto address = reinterpret_cast<uintptr_t>(reader.text.buffer.get());
  // Before the text there is always a character: the line end before the
  // first line, which the walk reads.
  reader.text.origin = kPage - address % kPage;
  reader.text.pos = reader.text.end = reader.text.rawFrom = reader.text.origin;
  reader.text.buffer[reader.text.origin - 1] = '\n';
}

bool AtEndOfText(LineReader& r) {
  CleanRest(r);
  SkipLineEndLf(r);
  if (r.text.pos < r.text.end) return false;
  return !Fill(r);
}

Piece ReadPiece(LineReader& r, size_t limit, bool splitAtLf) {
  LineReader::Text& t = r.text;
  CleanRest(r);
  SkipLineEndLf(r);
  size_t scanned = 0;  // characters of the piece already known to hold no line end
  for (;;) {
    size_t from = t.pos + scanned;
    // Past limit + 1 characters the piece is known to be too long: look no further.
    const size_t bound = limit < t.end - t.pos ? t.pos + limit + 1 : t.end;
    size_t cr = t.end, lf = t.end, stop;
    if (splitAtLf) {
      // Every CR or LF found ends the piece or is passed at once: one search serves.
      stop = SearchLineBreak(t.buffer.get(), from, bound);
      if (stop < bound) (t.buffer[stop] == '\n' ? lf : cr) = stop;
    } else {
      stop = Search(t.buffer.get(), from, bound, '\r');
      if (stop < bound) cr = stop;
    }
    if (stop - t.pos > limit) {
      size_t chunk = t.pos + limit;
      t.afterLooseLf = t.buffer[chunk - 1] == '\n';
      return HandOut(r, chunk, chunk, PieceEnd::kPartial);
    }
    if (stop < t.end && stop == lf) {
      t.afterLooseLf = true;
      return HandOut(r, lf, lf + 1, PieceEnd::kSubLine);
    }
    if (stop < t.end) {
      if (CrIsOrdinary(r, cr)) {
        scanned = cr + 1 - t.pos;
        continue;
      }
      t.afterLooseLf = false;
      t.skipLf = true;
      return HandOut(r, cr, cr + 1, PieceEnd::kLine);
    }
    scanned = t.end - t.pos;
    if (!Fill(r)) {
      if (r.stream.ended) {
        t.afterLooseLf = false;
        return HandOut(r, t.end, t.end, PieceEnd::kStream);
      }
      // The buffer is full and holds no line end: hand out what it holds.
      t.afterLooseLf = t.buffer[t.end - 1] == '\n';
      return HandOut(r, t.end, t.end, PieceEnd::kPartial);
    }
  }
}

void SkipUnmarkedLines(LineReader& r) {
  LineReader::Text& t = r.text;
  LineReader::LookAhead& ahead = r.ahead;
  LineReader::Numbering& numbering = r.numbering;
  for (;;) {
    // The marked lines found ahead, and the whole lines before them.
    while (ahead.nextMark < ahead.markCount && ahead.marks[ahead.nextMark].start < t.pos) {
      ++ahead.nextMark;
    }
    if (ahead.nextMark < ahead.markCount) {
      t.pos = ahead.marks[ahead.nextMark].start;
      t.skipLf = false;
      return;
    }
    // The look ahead is passed whole from here on.
    numbering.lines += numbering.aheadLines;
    numbering.aheadLines = 0;
    const char* base = t.buffer.get();
    if (t.pos < ahead.passed) {
      t.pos = ahead.passed;
      t.skipLf = base[t.pos - 1] == '\r';
    }
    if (t.pos == t.end && !ReadMore(r)) return;
    // The characters as read, NULs and Ctrl-Z not yet looked for: the walk
    // stops before a block that holds one.
    base = t.buffer.get();
    if (!ahead.marks) ahead.marks.reset(new MarkedLine[kMarkedLinesRoom]);
    const MarkedLines found = ahead.judgedOnly
                                  ? FindLinesToJudge(base, t.pos, t.end, ahead.marks.get())
                                  : FindMarkedLines(base, t.pos, t.end, ahead.marks.get());
    t.rawFrom = std::max(t.rawFrom, found.looked);
    numbering.aheadFrom = numbering.numberedTo = t.pos;
    numbering.aheadLines = found.lineEnds;
    numbering.numberedLines = 0;
    ahead.passed = found.passed;
    ahead.nextMark = 0;
    ahead.markCount = found.count;
    if (found.count > 0 || found.passed > t.pos) continue;
    // No whole line from here in what is read: read on, unless something
    // the walk leaves to the rules stopped it.
    if (found.looked == t.end && ReadMore(r)) continue;
    // One line by the rules.
    CleanRest(r);
    SkipLineEndLf(r);
    if (t.pos == t.end || base[t.pos] == '*') return;
    size_t from = t.pos;
    size_t cr;
    for (;;) {
      cr = Search(base, from, t.end, '\r');
      if (cr == t.end) return;  // the line runs on past what is read
      if (!CrIsOrdinary(r, cr)) break;
      from = cr + 1;
    }
    if (cr - t.pos > kMaxText) return;  // too long: ReadTextLine ends the run
    t.pos = cr + 1;
    ++numbering.lines;
    t.skipLf = true;
    t.afterLooseLf = false;
  }
}

std::span<const MarkedLine> ReadMarkedLines(LineReader& r) {
  LineReader::LookAhead& ahead = r.ahead;
  for (;;) {
    SkipUnmarkedLines(r);
    if (ahead.nextMark < ahead.markCount) {
      // All of them at once; the reader goes on after the last.
      const std::span<const MarkedLine> found(ahead.marks.get() + ahead.nextMark,
                                              ahead.markCount - ahead.nextMark);
      r.text.pos = found.back().end + 1;
      r.text.skipLf = true;
      r.text.afterLooseLf = false;
      ahead.nextMark = ahead.markCount;
      return found;
    }
    if (AtEndOfText(r)) return {};
    const std::string_view line = ReadTextLine(r);
    ++r.numbering.lines;
    if (!line.empty() && line[0] == '*') {
      const auto start = static_cast<uint32_t>(line.data() - r.text.buffer.get());
      ahead.lineByRules = {start, start + static_cast<uint32_t>(line.size())};
      return {&ahead.lineByRules, 1};
    }
  }
}

size_t LineNumberOf(LineReader& r, const MarkedLine& line) {
  LineReader::Numbering& numbering = r.numbering;
  // A line read by the rules was counted as it was read.
  if (&line == &r.ahead.lineByRules) return numbering.lines;
  // In the look ahead every CR ends a line: the CRs before the line, counted
  // on from the line numbered last when it lies before.
  if (line.start < numbering.numberedTo) {
    numbering.numberedTo = numbering.aheadFrom;
    numbering.numberedLines = 0;
  }
  const char* base = r.text.buffer.get();
  numbering.numberedLines +=
      static_cast<size_t>(std::count(base + numbering.numberedTo, base + line.start, '\r'));
  numbering.numberedTo = line.start;
  return numbering.lines + numbering.numberedLines + 1;
}

std::string_view MarkedLineText(const LineReader& r, const MarkedLine& line) {
  return std::string_view(r.text.buffer.get() + line.start, line.end - line.start);
}

std::string_view BytesFromCtrlZ(const LineReader& r) {
  if (!r.stream.atCtrlZ) return {};
  return std::string_view(r.text.buffer.get() + r.stream.ctrlZBegin,
                          r.stream.ctrlZEnd - r.stream.ctrlZBegin);
}

std::string_view ReadTextLine(LineReader& r) {
  Piece piece = ReadPiece(r, kMaxText, false);
  if (piece.end == PieceEnd::kPartial) {
    NoteHostReason("a line of more than 32,767 characters");
    Raise(kIllegalFunctionCall, kSiteLogLineTooLong);
  }
  return piece.text;
}
