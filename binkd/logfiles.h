// The part of binkd's log a run has not read yet, a line at a time: the
// unread tail of the file the last run read last, wherever rotation has
// moved it (LOG.1, or a later LOG.N.gz), then each newer file, then the
// current log. The files are known by their content, not by their names: a
// gzip file by its first bytes, the file of the last run by the bytes at its
// start and before the place it was left at. Whatever the log's size, the
// reading holds a block of each file at a time and the line it is in.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binkd/gunzip.h"
#include "binkd/state.h"
#include "cpu/vectorwidth.h"

#if TALLYMAN_X86_KERNELS
#include <emmintrin.h>
#endif

// How many bytes at a file's start and before the place tell it.
constexpr uint64_t kTellingBytes = 4096;
// The longest line taken as binkd's; a longer one is passed over.
constexpr size_t kLongestLine = 65536;

// One file of the log, open.
struct LogFile {
  std::string path;
  int fd = -1;
  bool gzipped = false;
  std::string head;  // its first bytes (kTellingBytes at most)
  dev_t device = 0;
  ino_t inode = 0;
  // The reading of its text: a block at a time, plain or inflated.
  GunzipReader gunzip;
  std::vector<char> block;
  std::string_view rest;  // what the last block holds that was not handed out yet
  uint64_t offset = 0;    // bytes of its text handed out, `rest` among them
  // The LFs of the 64 bytes at `lfBase` that lie in `rest`, as bits; none
  // looked at yet when `lfBase` is null.
  const char* lfBase = nullptr;
  uint64_t lfBits = 0;
};

// Where the reading of one file ended: after `offset` bytes of its text,
// which hold `lines` lines.
struct LogEnd {
  bool set = false;
  size_t file = 0;
  uint64_t offset = 0;
  uint64_t lines = 0;
};

struct UnreadLog {
  std::vector<LogFile> files;  // oldest first; the reading ends in the last, the newest
  size_t reading = 0;          // the file being read
  uint64_t lineNumber = 0;     // lines of that file before the next line
  LogEnd olderEnd;             // the end of the last older file read to its end
  std::string partial;         // a line begun in one block and not ended yet
  uint64_t partialBytes = 0;   // the bytes of that line so far, an overlong one's too
  bool partialOut = false;     // the last line handed out is `partial`
  bool overlong = false;       // the line begun is longer than binkd writes one: passed over
  std::string error;           // why the log cannot be read: the run stops and says so
  // With `error`: the place where the last run stopped is lost, the log cut
  // short before it (`cutShort`) or the file it was in replaced or gone.
  bool placeLost = false;
  bool cutShort = false;
};

// Opens what lies after `place` in the log whose current file is `logPath`.
// False with `log.error` set when the place is in none of the log's files,
// or the log was cut short or cannot be read: nothing of it may be counted.
bool OpenUnreadLog(const std::string& logPath, const LogPlace& place, UnreadLog& log);

// Opens the file `fromPath` of the log whose current file is `logPath` (the
// current file itself, or one of its rotated forms), and every newer one,
// each from its start: the way on when the place where the last run stopped
// is lost, or for a first run that is to read the rotated files too. False
// with `log.error` set when `fromPath` is none of the log's files or they
// cannot be read.
bool OpenLogFrom(const std::string& logPath, const std::string& fromPath, UnreadLog& log);

// NextLogLine when the line is not whole in the block at hand.
bool NextLogLineAcrossBlocks(UnreadLog& log, std::string_view& line, uint64_t& number);

// The LFs of the 64 bytes at `at`, as bits.
inline uint64_t LineEndsIn64(const char* at) {
#if TALLYMAN_X86_KERNELS
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t bits = 0;
  for (size_t part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * 16));
    bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)))}
            << (part * 16);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= uint64_t{at[i] == '\n'} << i;
  return bits;
#endif
}

// The first LF of `file.rest`, or nullptr. The block is looked at 64 bytes
// at a time, and the LFs of those 64 kept as bits, so that most lines (binkd
// writes them shorter than a hundred characters) are found from the bits
// alone; the block's last bytes are searched by memchr.
inline const char* FindLineEnd(LogFile& file) {
  if (file.rest.empty()) return nullptr;
  const char* const start = file.rest.data();
  const char* const end = start + file.rest.size();
  while (file.lfBits == 0) {
    const char* const next = file.lfBase == nullptr ? start : file.lfBase + 64;
    if (end - next < 64) {
      file.lfBase = nullptr;
      const char* from = next < start ? start : next;
      return static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
    }
    file.lfBase = next;
    file.lfBits = LineEndsIn64(next);
  }
  return file.lfBase + __builtin_ctzll(file.lfBits);
}

// The line that ends at `lf`, which FindLineEnd gave, taken off `file.rest`.
inline std::string_view TakeLine(LogFile& file, const char* lf) {
  const size_t length = static_cast<size_t>(lf - file.rest.data());
  const std::string_view line = file.rest.substr(0, length);
  file.rest.remove_prefix(length + 1);
  if (file.lfBase != nullptr) file.lfBits &= file.lfBits - 1;
  return line;
}

// The next line, without its LF, and its number in its file. False at the
// end, or with `log.error` set. The newest file's last line waits for a
// later run when it has no LF yet: binkd may be writing it. Every line of
// the log comes here: a line whole in the block at hand is handed out with
// no more than the search for its end.
inline bool NextLogLine(UnreadLog& log, std::string_view& line, uint64_t& number) {
  if (log.reading < log.files.size() && log.partialBytes == 0 && !log.partialOut) {
    LogFile& file = log.files[log.reading];
    const char* lf = FindLineEnd(file);
    if (lf != nullptr && static_cast<size_t>(lf - file.rest.data()) <= kLongestLine) {
      line = TakeLine(file, lf);
      number = ++log.lineNumber;
      return true;
    }
  }
  return NextLogLineAcrossBlocks(log, line, number);
}

// Where the reading stopped, for the next run to go on from, in the newest
// file that its first bytes tell from any other: they hold a line's time
// stamp. A newest file that holds no more than the empty line binkd writes
// first is not told so: the place is then at the end of the older file read
// before it, or, where there is none, in that file itself, by its inode.
// False with `log.error` set when the file cannot be read again for it.
bool PlaceReached(UnreadLog& log, LogPlace& place);

void CloseUnreadLog(UnreadLog& log);
