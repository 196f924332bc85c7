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
#include <string>
#include <string_view>
#include <vector>

#include "binkd/gunzip.h"
#include "binkd/state.h"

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
  LogEnd newestEnd;            // the end of the last whole line read in the newest file
  LogEnd olderEnd;             // the end of the last older file read to its end
  std::string partial;         // a line begun in one block and not ended yet
  bool partialOut = false;     // the last line handed out is `partial`
  bool overlong = false;       // the line begun is longer than binkd writes one: passed over
  std::string error;           // why the log cannot be read: the run stops and says so
};

// How many bytes at a file's start and before the place tell it.
constexpr uint64_t kTellingBytes = 4096;
// The longest line taken as binkd's; a longer one is passed over.
constexpr size_t kLongestLine = 65536;

// Opens what lies after `place` in the log whose current file is `logPath`.
// False with `log.error` set when the place is in none of the log's files,
// or the log was cut short or cannot be read: nothing of it may be counted.
bool OpenUnreadLog(const std::string& logPath, const LogPlace& place, UnreadLog& log);

// The next line, without its LF, and its number in its file. False at the
// end, or with `log.error` set. The newest file's last line waits for a
// later run when it has no LF yet: binkd may be writing it.
bool NextLogLine(UnreadLog& log, std::string_view& line, uint64_t& number);

// Where the reading stopped, for the next run to go on from, in the newest
// file that its first bytes tell from any other: they hold a line's time
// stamp. A newest file that holds no more than the empty line binkd writes
// first is not told so: the place is then at the end of the older file read
// before it, or, where there is none, in that file itself, by its inode.
// False with `log.error` set when the file cannot be read again for it.
bool PlaceReached(UnreadLog& log, LogPlace& place);

void CloseUnreadLog(UnreadLog& log);
