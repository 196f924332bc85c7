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

// Every run of three characters of kTailKeys, each in its own slot of a small
// table, looked up by its characters with bit 5 cleared: that makes capitals
// of the letters and leaves the runs apart. A multiplicative hash, its
// multiplier chosen at compile time so that no two runs share a slot, so one
// look tells whether a key is a run. A slot holds the run and which of its
// bits a key must match: all of a ".", all but bit 5 of a letter.
struct TailKeyTable {
  static constexpr uint32_t kFold = 0xDFDFDF;
  static constexpr int kSlotBits = 7;
  struct Slot {
    uint32_t mask = 0xFFFFFFFF;  // empty: no key of three characters matches
    uint32_t run = 0xFFFFFFFF;
  };
  uint32_t multiplier = 0;
  std::array<Slot, size_t{1} << kSlotBits> slots{};

  constexpr size_t SlotOf(uint32_t key) const {
    return ((key & kFold) * multiplier) >> (32 - kSlotBits);
  }
};

inline constexpr TailKeyTable kTailKeyTable = [] {
  for (uint32_t multiplier = 0x9E3779B1;; multiplier += 2) {
    TailKeyTable table;
    table.multiplier = multiplier;
    table.slots.fill(TailKeyTable::Slot{});  // g++ 12 does not always start it afresh
    bool shared = false;
    for (size_t i = 0; i + 3 <= kTailKeys.size(); ++i) {
      const auto run = static_cast<uint32_t>(Chars(kTailKeys.substr(i, 3)));
      TailKeyTable::Slot& slot = table.slots[table.SlotOf(run)];
      shared |= slot.run != 0xFFFFFFFF && slot.run != run;
      slot.run = run;
      slot.mask = 0;
      for (size_t k = 0; k < 3; ++k) {
        slot.mask |= uint32_t{kTailKeys[i + k] == '.' ? 0xFFu : 0xDFu} << (8 * k);
      }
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
  const uint32_t key = LoadChars<uint32_t>(end - 4) & 0xFFFFFF;
  const TailKeyTable::Slot& slot = kTailKeyTable.slots[kTailKeyTable.SlotOf(key)];
  return (key & slot.mask) == slot.run;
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
