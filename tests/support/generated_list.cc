/*
 * Builds the list entry by entry, drawing extensions, counters and words from one seeded Sequence.
 * The order of the draws is therefore part of the result: a draw added, dropped or moved changes
 * what follows it. The names carry a running number instead, so that no two entries are alike.
 */
#include "tests/support/generated_list.h"

#include <cstdint>
#include <iterator>
#include <string_view>

namespace {

// A small linear congruential generator: the same sequence on every machine,
// unlike the standard distributions.
struct Sequence {
  uint32_t state = 20261224;
  // `below` must not be 0. The state wraps at 32 bits, and the shift drops its lowest bits, which
  // repeat soonest.
  uint32_t Next(uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  }
};

constexpr std::string_view kExtensions[] = {"zip", "arj", "lzh", "exe", "txt", "doc", "gif"};
constexpr std::string_view kWords[] = {"archive",   "utility", "for",    "the",     "board",
                                       "viewer",    "DOS",     "files",  "fast",    "small",
                                       "shareware", "v1.02",   "editor", "network", "(c)1994"};

std::string Padded(std::string name) {
  // "G10003.ZIP" has 10 characters and gets 3 blanks; a name of 13 or more gets none.
  if (name.size() < 13) name.append(13 - name.size(), ' ');
  return name;
}

std::string Description(Sequence& seq, size_t words) {
  std::string text;
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += kWords[seq.Next(std::size(kWords))];
  }
  return text;
}

}  // namespace

std::string GeneratedList(size_t bytes) {
  Sequence seq;
  std::string list;
  bool requestedPlaced = false;
  // The size is checked only between entries, so the last one with its continuation lines may run
  // past `bytes`.
  for (uint32_t entry = 0; list.size() < bytes; ++entry) {
    // A very short list can pass from under a third to its end in one entry and then lacks this
    // line.
    if (!requestedPlaced && list.size() >= bytes / 3) {
      list += Padded(kGeneratedListName) + "ACD v3.05, the area's most fetched file\r\n";
      requestedPlaced = true;
    }
    // Names mostly in lower case, as many lists write them; every seventh in capitals.
    const bool upper = entry % 7 == 3;
    std::string name = (upper ? "G" : "f") + std::to_string(10000 + entry) + ".";
    std::string_view extension = kExtensions[seq.Next(std::size(kExtensions))];
    for (char c : extension) name += upper ? static_cast<char>(c - 'a' + 'A') : c;
    std::string counter;
    switch (seq.Next(4)) {
      case 0:
        break;
      case 1:
        counter = "[" + std::to_string(seq.Next(500)) + "] ";
        break;
      case 2:
        counter = "[ " + std::to_string(seq.Next(50)) + " ] ";
        break;
      default:
        counter = "[0] ";
    }
    list += Padded(name) + counter + Description(seq, 3 + seq.Next(8)) + "\r\n";
    for (uint32_t more = seq.Next(4); more > 0; --more) {
      list += std::string(31, ' ') + "| " + Description(seq, 4 + seq.Next(6)) + "\r\n";
    }
  }
  return list;
}
