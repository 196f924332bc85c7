// One line of binkd's log: "<mark> DD Mon HH:MM:SS [pid] message".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The level binkd gives a line by its mark: "!" 0, "?" 1, "+" 2, "-" 3, and
// a blank for 4 and up.
constexpr int kLevelDetail = 4;

struct LogLine {
  int level = 0;
  uint64_t pid = 0;
  std::string_view message;  // everything after "] "
};

// The mark, a blank, the time stamp (15 characters) and a blank come before the "[".
constexpr size_t kPidOpen = 18;
// More digits than a process id has on Linux is no process id.
constexpr ptrdiff_t kMostPidDigits = 10;

// The level of a mark, or -1 for a character that is no mark.
constexpr int LevelOfMark(char mark) {
  switch (mark) {
    case '!':
      return 0;
    case '?':
      return 1;
    case '+':
      return 2;
    case '-':
      return 3;
    case ' ':
      return kLevelDetail;
    default:
      return -1;
  }
}

// The process id whose digits begin at `digits`: where its digits end (at
// most kMostPidDigits of them, none when `digits` is). A process id has at
// most 7 digits on Linux: where 8 bytes can be read, they are taken at once,
// each byte told a digit or not by two additions, and the digits' value
// made by three multiplications, each joining neighbours of twice the width.
inline const char* TakePid(const char* digits, const char* end, uint64_t& pid) {
  if (end - digits >= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, digits, 8);
    // The high bit of each byte below '0' or above '9' (as the bytes of a
    // line are: a byte of 0x80 and up counts as no digit too).
    const uint64_t notDigits =
        ((chunk - 0x3030303030303030u) | (chunk + 0x4646464646464646u) | chunk) &
        0x8080808080808080u;
    const int count = notDigits == 0 ? 8 : __builtin_ctzll(notDigits) / 8;
    if (count < 8) {
      if (count == 0) return digits;
      // The digits moved to the high bytes, the first the lowest of them.
      uint64_t value = (chunk << (8 * (8 - count))) & 0x0F0F0F0F0F0F0F0Fu;
      value = (value * 10 + (value >> 8)) & 0x00FF00FF00FF00FFu;
      value = (value * 100 + (value >> 16)) & 0x0000FFFF0000FFFFu;
      value = (value * 10000 + (value >> 32)) & 0x00000000FFFFFFFFu;
      pid = value;
      return digits + count;
    }
  }
  const char* at = digits;
  const char* const limit = end - digits < kMostPidDigits ? end : digits + kMostPidDigits;
  pid = 0;
  for (unsigned digit; at < limit && (digit = static_cast<unsigned char>(*at) - 48u) < 10; ++at) {
    pid = pid * 10 + digit;
  }
  return at;
}

// False for a line of another form: the empty line a process writes before
// its first, and anything binkd does not write. Every line of the log comes
// here, so it is read in one pass with no call.
inline bool ParseLogLine(std::string_view line, LogLine& out) {
  if (line.size() < kPidOpen + 4 || line[kPidOpen] != '[' || line[1] != ' ') return false;
  const int level = LevelOfMark(line[0]);
  if (level < 0) return false;
  const char* const digits = line.data() + kPidOpen + 1;
  const char* const end = line.data() + line.size();
  uint64_t pid = 0;
  const char* at = TakePid(digits, end, pid);
  if (at == digits || end - at < 2 || at[0] != ']' || at[1] != ' ') return false;
  out.level = level;
  out.pid = pid;
  out.message = std::string_view(at + 2, static_cast<size_t>(end - at - 2));
  return true;
}
