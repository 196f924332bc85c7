#include "scan/checkline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view kLabel199 = "FrontDoor 1.99  ";
constexpr std::string_view kLabel199b = "FrontDoor 1.99b ";
constexpr std::string_view kKeyword = "SENT ";
constexpr std::string_view kBadRequest = "BADREQ.TXT";
// Mail packets, requests and the mailer's day-named files are never counted.
constexpr std::string_view kTailKeys = ".RE.PK.MO.TU.WE.TH.FR.SA.SU";

// With no branch: most lines are upper-cased in part, character by character.
constexpr char Upper(char c) {
  return static_cast<char>(c - ((static_cast<unsigned char>(c - 'a') < 26) << 5));
}

// Characters of the line from `at` as one number, the first in the low byte.
template <class Word>
Word LoadChars(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof word == 2) word = __builtin_bswap16(word);
    if constexpr (sizeof word == 4) word = __builtin_bswap32(word);
    if constexpr (sizeof word == 8) word = __builtin_bswap64(word);
  }
  return word;
}

// Up to eight characters as one number, the first in the low byte.
constexpr uint64_t Chars(std::string_view text) {
  uint64_t word = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    word |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * i);
  }
  return word;
}

// Every run of three characters of kTailKeys, each in its own slot of a small
// table: a multiplicative hash, its multiplier chosen at compile time so that
// no two runs share a slot, so one look tells whether a key is a run.
struct TailKeyTable {
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;  // no key of three characters
  static constexpr int kSlotBits = 7;
  uint32_t multiplier = 0;
  std::array<uint32_t, size_t{1} << kSlotBits> slots{};

  constexpr size_t Slot(uint32_t key) const { return (key * multiplier) >> (32 - kSlotBits); }
};

constexpr TailKeyTable kTailKeyTable = [] {
  for (uint32_t multiplier = 0x9E3779B1;; multiplier += 2) {
    TailKeyTable table;
    table.multiplier = multiplier;
    table.slots.fill(TailKeyTable::kEmpty);
    bool shared = false;
    for (size_t i = 0; i + 3 <= kTailKeys.size(); ++i) {
      const auto run = static_cast<uint32_t>(Chars(kTailKeys.substr(i, 3)));
      uint32_t& slot = table.slots[table.Slot(run)];
      shared |= slot != TailKeyTable::kEmpty && slot != run;
      slot = run;
    }
    if (!shared) return table;
  }
}();

// The letters a to z of the eight characters of `word` made capitals, with no
// branch: a byte is one of them when its low seven bits reach "a" and not past
// "z", and its top bit is clear.
constexpr uint64_t UpperChars(uint64_t word) {
  constexpr uint64_t kEach = 0x0101010101010101;
  const uint64_t low7 = word & (kEach * 0x7F);
  const uint64_t fromA = low7 + kEach * (0x80 - 'a');        // top bit set from "a" on
  const uint64_t pastZ = low7 + kEach * (0x80 - ('z' + 1));  // top bit set past "z"
  const uint64_t lower = fromA & ~pastZ & ~word & (kEach * 0x80);
  return word - (lower >> 2);
}

// Whether the line's end shows it is no request: its tail key (the first three
// of its last four characters, upper-cased) occurs in kTailKeys, or it ends in
// "BADREQ.TXT", the mailer's answer to a bad request, whose name is nearly
// always the end of the line. Both come from its last ten characters, taken
// at once; the line has at least 12.
bool EndShowsNoRequest(std::string_view line) {
  static_assert(kBadRequest.size() == 10);
  const char* end = line.data() + line.size();
  const uint64_t last8 = UpperChars(LoadChars<uint64_t>(end - 8));
  const uint32_t key = (last8 >> 32) & 0xFFFFFF;
  const bool listed = kTailKeyTable.slots[kTailKeyTable.Slot(key)] == key;
  // "B" and "A" are letters: clearing bit 5 makes capitals of them and of nothing else.
  const bool badRequest =
      (last8 == Chars(kBadRequest.substr(2))) &
      ((LoadChars<uint16_t>(end - 10) & 0xDFDF) == Chars(kBadRequest.substr(0, 2)));
  return listed | badRequest;
}

// Whether `line` holds "SENT " from `index` on, letters compared as capitals.
// The line has at least 12 characters, so the five read, moved back when the
// line is shorter than the keyword's end, lie within it.
bool KeywordAt(std::string_view line, size_t index) {
  const size_t at = std::min(index, line.size() - kKeyword.size());
  // Clearing bit 5 makes "s" of "S" and so on; no other character becomes one of the four.
  return (at == index) &
         ((LoadChars<uint32_t>(line.data() + at) & 0xDFDFDFDF) == Chars(kKeyword.substr(0, 4))) &
         (line[at + 4] == ' ');
}

bool HoldsBadRequest(std::string_view line) {
  for (size_t i = 0; i + kBadRequest.size() <= line.size(); ++i) {
    if (Upper(line[i]) != kBadRequest[0]) continue;
    size_t k = 1;
    while (k < kBadRequest.size() && Upper(line[i + k]) == kBadRequest[k]) ++k;
    if (k == kBadRequest.size()) return true;
  }
  return false;
}

// The rest of the test, for a sent file that is no mail packet: rare.
[[gnu::noinline]] LineVerdict CheckSentFile(std::string_view line, bool layout199,
                                            Request& request) {
  if (HoldsBadRequest(line)) return LineVerdict::kSkip;
  request.label = layout199 ? kLabel199 : kLabel199b;
  const std::string_view path = line.substr((layout199 ? 19 : 12) + kKeyword.size());
  request.sentPath.resize(path.size());
  for (size_t i = 0; i < path.size(); ++i) request.sentPath[i] = Upper(path[i]);
  return LineVerdict::kRequest;
}

}  // namespace

LineVerdict CHECKLINE(std::string_view line, Request& request) {
  if (line.empty() || line[0] != '*') return LineVerdict::kSkip;
  if (line.size() < 12) return LineVerdict::kInvalid;
  const bool layout199 = line[11] == ':';
  if (!layout199 && line[11] != ' ') return LineVerdict::kInvalid;
  // Most marked lines are no "SENT " line, and most sent files are mail
  // packets or the answer to a bad request: all are told apart at once, and
  // only a file that may have been requested is looked at further.
  const unsigned sent = KeywordAt(line, layout199 ? 19 : 12);
  const unsigned noRequest = EndShowsNoRequest(line);
  if ((sent & ~noRequest) == 0) [[likely]] {
    return LineVerdict::kSkip;
  }
  return CheckSentFile(line, layout199, request);
}
