// The compares CHECKLINE makes at fixed places of a log line, on characters
// taken several at a time as one number or one vector, with no branch. Each
// is told where its characters lie; the caller makes sure they may be read.
// Each gives 1 or 0, to be combined with & and | rather than a branch each.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cpu/vectorwidth.h"

#if TALLYMAN_X86_KERNELS
#include <emmintrin.h>
#endif

namespace linecompares {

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
    uint32_t mask = 0;  // empty: no key matches
    uint32_t run = 1;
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
      shared |= slot.mask != 0 && slot.run != run;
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
// last four characters upper-cased, occurs in kTailKeys. The fourth is read
// with them, and no slot's mask keeps it.
inline unsigned TailKeyIsListed(const char* end) {
  const uint32_t key = LoadChars<uint32_t>(end - 4);
  const TailKeyTable::Slot& slot = kTailKeyTable.slots[kTailKeyTable.SlotOf(key)];
  return (key & slot.mask) == slot.run;
}

// Sixteen characters compared with a pattern at once, each kept first in
// the bits the pattern says: bit 5 cleared in a letter makes a capital of it
// and of nothing else, and a place kept in no bit matches whatever stands
// there.
struct Pattern16 {
  char kept[16];
  char chars[16];
};

// Where the 16 characters from `at` on match `pattern`, as bits. One compare
// inside the walk of every kernel, with no choice of its own: SSE2 is part of
// every x86-64 processor.
inline unsigned Matches(const char* at, const Pattern16& pattern) {
#if TALLYMAN_X86_KERNELS
  const auto load = [](const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  const __m128i kept = _mm_and_si128(load(at), load(pattern.kept));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(kept, load(pattern.chars))));
#else
  unsigned matches = 0;
  for (size_t i = 0; i < 16; ++i) {
    matches |= unsigned{(at[i] & pattern.kept[i]) == pattern.chars[i]} << i;
  }
  return matches;
#endif
}

constexpr unsigned kAllMatch = 0xFFFF;
constexpr char kL = '\xDF';  // a letter's bits but bit 5

// The 16 characters from column 9 hold both layouts' places: column 12 at 3,
// the 1.99b layout's "SENT " at 4 to 8 and the 1.99 layout's at 11 to 15.
constexpr size_t kPlaces = 8;
constexpr unsigned kColumn12 = 1u << 3;
inline constexpr Pattern16 kSent199 = {
    {0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, kL, kL, kL, kL, -1},
    {0, 0, 0, ':', 0, 0, 0, 0, 0, 0, 0, 'S', 'E', 'N', 'T', ' '}};
inline constexpr Pattern16 kSent199b = {
    {0, 0, 0, -1, kL, kL, kL, kL, -1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, ' ', 'S', 'E', 'N', 'T', ' ', 0, 0, 0, 0, 0, 0, 0}};
// The last 16 characters of a line that ends in "BADREQ.TXT".
inline constexpr Pattern16 kBadRequestAtEnd = {
    {0, 0, 0, 0, 0, 0, kL, kL, kL, kL, kL, kL, -1, kL, kL, kL},
    {0, 0, 0, 0, 0, 0, 'B', 'A', 'D', 'R', 'E', 'Q', '.', 'T', 'X', 'T'}};

// Whether CHECKLINE skips the marked line of `size` characters at `line`,
// told with no branch: true for a line of a known layout that holds no
// "SENT " at its keyword column, or whose tail key is listed, or that ends
// in "BADREQ.TXT". False leaves the line to CHECKLINE's full look: a request,
// a line of no layout, and a line that holds "BADREQ.TXT" further in. The 24
// characters from `line` on and the 16 before line + max(size, 16) are read,
// whatever the size. What lies past a line too short for its layout's
// keyword may seem to hold "SENT "; such a line is no request, and is either
// skipped, as CHECKLINE skips it, or left to the full look.
inline unsigned SurelySkipped(const char* line, size_t size) {
  const unsigned at199 = Matches(line + kPlaces, kSent199);
  const unsigned at199b = Matches(line + kPlaces, kSent199b);
  const unsigned layout = unsigned{size >= 12} & (((at199 | at199b) & kColumn12) != 0);
  const unsigned sent = unsigned{at199 == kAllMatch} | unsigned{at199b == kAllMatch};
  const char* end = line + (size < 16 ? 16 : size);
  const unsigned noRequest =
      TailKeyIsListed(end) | unsigned{Matches(end - 16, kBadRequestAtEnd) == kAllMatch};
  return layout & ((sent ^ 1) | noRequest);
}

}  // namespace linecompares
