// The most downloaded files, kept as the lists are read: never more than the
// bulletin shows, so memory stays bounded whatever the lists hold.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The longest description kept: more never fits a bulletin row.
constexpr size_t kLongestDescription = 80;

struct RankedFile {
  float count = 0;
  std::string name;         // as the list writes it (code page 437)
  std::string description;  // at most kLongestDescription characters
  size_t area = 0;          // the index of its list among the lists read
  size_t line = 0;          // its line in that list
};

struct Ranking {
  size_t room = 10;
  std::vector<RankedFile> files;  // a heap with the lowest-ranked file on top
};

// Does `a` rank before `b`? The higher count first; among equal counts the
// name in alphabetical order (letters compared without regard to case, then
// byte for byte), then the list and the line, so the order is always the same.
bool RanksBefore(const RankedFile& a, const RankedFile& b);

// Takes a copy of the file in when it ranks among the best `room` so far.
// Once the ranking is full, a file that does not rank costs no memory.
void OfferFile(Ranking& ranking, const RankedFile& file);

// The files kept, best first. The ranking is empty afterwards.
std::vector<RankedFile> TakeRanked(Ranking& ranking);
