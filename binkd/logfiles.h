// The part of binkd's log a run has not read yet: the unread tail of the
// file the last run read last, wherever rotation has moved it (LOG.1, or a
// later LOG.N.gz), then each newer file, then the current log. The files are
// known by their content, not by their names: a gzip file by its first
// bytes, the file of the last run by the bytes at its start and before the
// place it was left at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "binkd/state.h"

struct LogPiece {
  std::string path;        // the file the text comes from
  std::string text;        // its unread lines
  uint64_t firstLine = 1;  // the number of the text's first line in the file
};

struct LogReading {
  std::vector<LogPiece> pieces;  // oldest first
  LogPlace place;                // where the reading stops: the next run goes on there
  std::string error;             // why nothing can be read: the run stops and says so
};

// The largest log a gzip file may hold.
constexpr size_t kLargestLog = size_t{1} << 32;

// Reads what lies after `place` in the log whose current file is `logPath`.
// The current log's last line is left for the next run when it has no LF
// yet: binkd may be writing it.
LogReading ReadUnreadLog(const std::string& logPath, const LogPlace& place);

// The place after `text`, the whole content of a file up to that place,
// which holds `lines` lines.
LogPlace PlaceAfter(const std::string& text, uint64_t lines);
