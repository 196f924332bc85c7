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

// Three characters as one number, the first in the low byte.
constexpr uint32_t Key(char a, char b, char c) {
  return static_cast<uint8_t>(a) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16;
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
      const uint32_t run = Key(kTailKeys[i], kTailKeys[i + 1], kTailKeys[i + 2]);
      uint32_t& slot = table.slots[table.Slot(run)];
      shared |= slot != TailKeyTable::kEmpty && slot != run;
      slot = run;
    }
    if (!shared) return table;
  }
}();

// The letters a to z of the four characters of `word` made capitals, with no
// branch: a byte is one of them when its low seven bits reach "a" and not past
// "z", and its top bit is clear.
constexpr uint32_t UpperWord(uint32_t word) {
  const uint32_t low7 = word & 0x7F7F7F7F;
  const uint32_t fromA = low7 + 0x1F1F1F1F;  // top bit set from "a" (61h) on
  const uint32_t pastZ = low7 + 0x05050505;  // top bit set past "z" (7Ah)
  const uint32_t lower = fromA & ~pastZ & ~word & 0x80808080;
  return word - (lower >> 2);
}

// Whether the tail key, the first three of the line's last four characters
// upper-cased, occurs in kTailKeys. This runs for every file the mailer logs
// as sent.
bool TailKeyIsListed(std::string_view line) {
  uint32_t word;
  std::memcpy(&word, line.data() + line.size() - 4, 4);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  const uint32_t key = UpperWord(word) & 0xFFFFFF;
  return kTailKeyTable.slots[kTailKeyTable.Slot(key)] == key;
}

// Whether `line` holds "SENT " from `index` on, letters compared as capitals.
// The line has at least 12 characters, so the five read, moved back when the
// line is shorter than the keyword's end, lie within it.
bool KeywordAt(std::string_view line, size_t index) {
  const size_t at = std::min(index, line.size() - kKeyword.size());
  uint32_t word;
  std::memcpy(&word, line.data() + at, 4);
  // Clearing bit 5 makes "s" of "S" and so on; no other character becomes one of the four.
  const uint32_t sent = Key('S', 'E', 'N') | static_cast<uint32_t>('T') << 24;
  return (at == index) & ((word & 0xDFDFDFDF) == sent) & (line[at + 4] == ' ');
}

// Whether the line ends in "BADREQ.TXT", letters compared as capitals. The
// mailer's answer to a bad request is logged as sent, and its name is nearly
// always the end of the line: this is told with no branch, so that only a
// file that may have been requested is searched for the name.
bool EndsWithBadRequest(std::string_view line) {
  static_assert(kBadRequest.size() == 10);
  // Bit 5 cleared in the letters, the "." compared whole.
  constexpr char kFold[] = "\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF";
  uint64_t head, headFold, headWanted;
  uint16_t tail, tailFold, tailWanted;
  const char* at = line.data() + line.size() - kBadRequest.size();
  std::memcpy(&head, at, 8);
  std::memcpy(&tail, at + 8, 2);
  std::memcpy(&headFold, kFold, 8);
  std::memcpy(&tailFold, kFold + 8, 2);
  std::memcpy(&headWanted, kBadRequest.data(), 8);
  std::memcpy(&tailWanted, kBadRequest.data() + 8, 2);
  return ((head & headFold) == headWanted) & ((tail & tailFold) == tailWanted);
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
  const unsigned listed = TailKeyIsListed(line);
  const unsigned badRequest = EndsWithBadRequest(line);
  if ((sent & ~(listed | badRequest)) == 0) [[likely]]
    return LineVerdict::kSkip;
  return CheckSentFile(line, layout199, request);
}
