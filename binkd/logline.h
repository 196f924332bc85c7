// One line of binkd's log: "<mark> DD Mon HH:MM:SS [pid] message".
#pragma once

#include <cstdint>
#include <string_view>

// The level binkd gives a line by its mark: "!" 0, "?" 1, "+" 2, "-" 3, and
// a blank for 4 and up.
constexpr int kLevelDetail = 4;

struct LogLine {
  int level = 0;
  uint64_t pid = 0;
  std::string_view message;  // everything after "] "
};

// False for a line of another form: the empty line a process writes before
// its first, and anything binkd does not write.
bool ParseLogLine(std::string_view line, LogLine& out);
