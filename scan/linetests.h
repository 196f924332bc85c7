// The tests CHECKLINE makes at fixed places of a log line, on characters
// taken several at a time as one number, with no branch. Each is told where
// its characters lie; the caller makes sure they lie within the line. Each
// gives 1 or 0, to be combined with & and | rather than a branch each.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace linetests {

constexpr std::string_view kKeyword = "SENT ";
constexpr std::string_view kBadRequest = "BADREQ.TXT";
// Mail packets, requests and the mailer's day-named files are never counted.
constexpr std::string_view kTailKeys = ".RE.PK.MO.TU.WE.TH.FR.SA.SU";

// Characters from `at` as one number, the first in the low byte.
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

// The letters a to z of the four characters of `word` made capitals: a byte
// is one of them when its low seven bits reach "a" and not past "z", and its
// top bit is clear.
constexpr uint32_t UpperChars(uint32_t word) {
  const uint32_t low7 = word & 0x7F7F7F7F;
  const uint32_t fromA = low7 + 0x1F1F1F1F;  // top bit set from "a" (61h) on
  const uint32_t pastZ = low7 + 0x05050505;  // top bit set past "z" (7Ah)
  const uint32_t lower = fromA & ~pastZ & ~word & 0x80808080;
  return word - (lower >> 2);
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

inline constexpr TailKeyTable kTailKeyTable = [] {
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

// Whether "SENT " stands from `at` on, letters compared as capitals: clearing
// bit 5 makes "s" of "S" and so on, and no other character one of the four.
inline unsigned SentAt(const char* at) {
  constexpr uint64_t kSent = Chars(kKeyword.substr(0, 4));
  const unsigned word = (LoadChars<uint32_t>(at) & 0xDFDFDFDF) == kSent;
  return word & unsigned{at[4] == ' '};
}

// Whether the tail key of the line that ends at `end`, the first three of its
// last four characters upper-cased, occurs in kTailKeys.
inline unsigned TailKeyIsListed(const char* end) {
  const uint32_t key = UpperChars(LoadChars<uint32_t>(end - 4)) & 0xFFFFFF;
  return kTailKeyTable.slots[kTailKeyTable.Slot(key)] == key;
}

// Whether the line that ends at `end` ends in "BADREQ.TXT", letters compared
// as capitals: the mailer's answer to a bad request is logged as sent, and its
// name is nearly always the end of the line.
inline unsigned EndsWithBadRequest(const char* end) {
  static_assert(kBadRequest.size() == 10);
  const char* at = end - kBadRequest.size();
  // Bit 5 cleared in the letters makes capitals of them and of nothing else;
  // the "." is compared whole.
  constexpr uint64_t kFold = Chars("\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF");
  constexpr uint64_t kHead = Chars(kBadRequest.substr(0, 8));
  constexpr uint64_t kTail = Chars(kBadRequest.substr(8));
  const unsigned head = (LoadChars<uint64_t>(at) & kFold) == kHead;
  const unsigned tail = (LoadChars<uint16_t>(at + 8) & 0xDFDF) == kTail;
  return head & tail;
}

}  // namespace linetests
