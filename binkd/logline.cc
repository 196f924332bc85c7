#include "binkd/logline.h"

namespace {

// The mark, a blank, the time stamp (15 characters) and a blank come before the "[".
constexpr size_t kPidOpen = 18;
// More digits than a process id has on Linux is no process id.
constexpr size_t kMostPidDigits = 10;

bool LevelOf(char mark, int& level) {
  switch (mark) {
    case '!':
      level = 0;
      return true;
    case '?':
      level = 1;
      return true;
    case '+':
      level = 2;
      return true;
    case '-':
      level = 3;
      return true;
    case ' ':
      level = kLevelDetail;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ParseLogLine(std::string_view line, LogLine& out) {
  if (line.size() < kPidOpen + 4 || line[kPidOpen] != '[' || line[1] != ' ') return false;
  if (!LevelOf(line[0], out.level)) return false;
  size_t at = kPidOpen + 1;
  uint64_t pid = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9' &&
         at - kPidOpen <= kMostPidDigits) {
    pid = pid * 10 + static_cast<uint64_t>(line[at] - '0');
    ++at;
  }
  if (at == kPidOpen + 1 || line.substr(at, 2) != "] ") return false;
  out.pid = pid;
  out.message = line.substr(at + 2);
  return true;
}
