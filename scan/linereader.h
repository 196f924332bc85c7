// The one reader of every text file the program reads (the log, the old list).
//
// The file is a stream of 8-bit characters that ends at its physical end or at
// its first Ctrl-Z. NUL characters are dropped. A CR ends a line and takes a
// LF right after it along; any other LF is an ordinary character of the line,
// and so is a CR that comes directly after such a LF. A last line without a CR
// ends at the end of the stream.
//
// The file is read front to back in large blocks; only the line being read is
// kept, so memory stays bounded whatever the file's size.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "dosfs/fileops.h"
#include "fail/sites.h"
#include "scan/blockscan.h"

// How many characters the reader's buffer holds: a block of 256 KiB of the
// file, and room for the longest line kept while the next block is read behind it.
constexpr size_t kLineReaderBuffer = size_t{256} * 1024 + size_t{64} * 1024;

// What a failed read of the file does: end the run through the fatal report
// (tallyman), or end the stream there and keep the error number in the
// reader, for a caller that reports failures on its own.
enum class OnReadError { kRaise, kEndStream };

struct LineReader {
  // What is read and what a failed read does; set when the reader starts.
  struct Source {
    FileHandle file = -1;
    Site readSite = kSiteLogRead;
    OnReadError onReadError = OnReadError::kRaise;
  };
  // The characters read and the places in them, each an index into `buffer`.
  struct Text {
    std::unique_ptr<char[]> buffer;
    size_t origin = 0;    // where the text starts at first: a page, with a character before it
    size_t pos = 0;       // first character not yet handed out
    size_t end = 0;       // end of the characters read so far
    size_t rawFrom = 0;   // [rawFrom, end) is as read: NULs and Ctrl-Z not yet looked for
    bool skipLf = false;  // the last line ended with a CR: a LF next goes with it
    bool afterLooseLf = false;  // the character before `pos` is a LF inside the line
  };
  // How the stream ended, once it has.
  struct Stream {
    bool ended = false;  // Ctrl-Z met or the file's end reached
    int readError = 0;   // the error number of a failed read, with OnReadError::kEndStream
    // When a Ctrl-Z ended it: where the Ctrl-Z and the characters read with
    // it after it lie in `buffer`, untouched by the reading rules.
    bool atCtrlZ = false;
    size_t ctrlZBegin = 0;
    size_t ctrlZEnd = 0;
  };
  // The log scan's look ahead: the lines in [text.pos, passed) are whole,
  // and the marked ones among them are marks[nextMark] to marks[markCount - 1].
  // Emptied when the buffer moves; made at the scan's first look. With
  // `judgedOnly`, the marked lines CHECKLINE surely skips are passed over
  // with the unmarked ones (linecompares::SurelySkipped).
  struct LookAhead {
    bool judgedOnly = false;
    size_t passed = 0;
    size_t nextMark = 0;
    size_t markCount = 0;
    std::unique_ptr<MarkedLine[]> marks;
    MarkedLine lineByRules = {};  // a marked line ReadMarkedLines read by the rules
  };
  // The lines ReadMarkedLines passed over or handed out, for the line number
  // of each marked line: the lines before the look ahead's start `aheadFrom`,
  // and the lines the look ahead holds in all, added once it is passed.
  struct Numbering {
    size_t lines = 0;
    size_t aheadFrom = 0;
    size_t aheadLines = 0;
    size_t numberedTo = 0;     // within the look ahead: lines are counted up to here
    size_t numberedLines = 0;  // the lines in [aheadFrom, numberedTo)
  };

  Source source;
  Text text;
  Stream stream;
  LookAhead ahead;
  Numbering numbering;
};

void StartLineReader(LineReader& reader, FileHandle file, Site readSite,
                     OnReadError onReadError = OnReadError::kRaise);

// True when no further character can be read before the end of the stream.
bool AtEndOfText(LineReader& reader);

// The next line without its line end, LFs inside it kept. A line of more than
// 32,767 characters ends the run with "Illegal function call". The text stays
// valid until the next call on the reader.
std::string_view ReadTextLine(LineReader& reader);

// Passes over the whole lines whose first character is not "*": the lines
// the log scan skips unseen (and, with `ahead.judgedOnly`, the marked lines
// CHECKLINE surely skips among them). It reads on as it needs, and stops before a
// marked line, a line too long to hold, and a line it takes by the rules one
// character at a time (one near a NUL, a Ctrl-Z or a LF with no CR right
// before it) that runs on past the characters read, so that ReadTextLine
// deals with those.
void SkipUnmarkedLines(LineReader& reader);

// The next marked lines (first character "*"), the lines before them passed
// over unseen: the marked lines found ahead together, or one read by the
// rules; none at the end of the text. They are places in `reader.text.buffer`
// (MarkedLineText gives the text of one), and they and the text stay valid
// until the next call on the reader; the buffer may be read 64 characters
// past the start of each. Ends the run at a line too long to hold, marked or
// not, as ReadTextLine does.
std::span<const MarkedLine> ReadMarkedLines(LineReader& reader);

// The characters of a marked line that ReadMarkedLines has just handed out.
std::string_view MarkedLineText(const LineReader& reader, const MarkedLine& line);

// The number in the file, from 1, of a marked line that ReadMarkedLines has
// just handed out. Lines are counted as the reading rules end them, the
// lines passed over unseen too.
size_t LineNumberOf(LineReader& reader, const MarkedLine& line);

// After a Ctrl-Z ended the stream: the Ctrl-Z and the characters after it that
// were read with it, exactly as they stand in the file (empty when no Ctrl-Z
// ended it). The rest of the file is what further reads of the file give.
std::string_view BytesFromCtrlZ(const LineReader& reader);

// How a piece handed out by ReadPiece ends.
enum class PieceEnd {
  kLine,     // a CR ended the line
  kSubLine,  // a LF inside the line (only when splitting at LFs)
  kStream,   // the end of the stream ended the line
  kPartial,  // the piece goes on: it was longer than the limit, or than the buffer holds
};

struct Piece {
  std::string_view text;
  PieceEnd end;
};

// The next piece of a line: up to its line end, or, with `splitAtLf`, up to
// its next LF (which is not part of the piece). A piece longer than `limit`
// is handed out in chunks that end kPartial, the last chunk with its real end.
Piece ReadPiece(LineReader& reader, size_t limit, bool splitAtLf);
