/*
 * Keeps the best `room` files in a heap with the worst of them at the front, so that a new file
 * need only beat that one to get in. RanksBefore is the order for every heap step and for the
 * final sort; using another in one of them would break the heap.
 */
#include "top/ranking.h"

#include <algorithm>
#include <string_view>

#include "dosfs/dosname.h"
#include "dosfs/dostext.h"

namespace {

int CompareFolded(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Unsigned, so that bytes above 127 sort after ASCII whether or not char is signed.
    const auto ca = static_cast<unsigned char>(UpperCase(a[i]));
    const auto cb = static_cast<unsigned char>(UpperCase(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

bool RanksBefore(const RankedFile& a, const RankedFile& b) {
  if (a.count != b.count) return a.count > b.count;
  if (int folded = CompareFolded(a.name, b.name)) return folded < 0;
  if (a.name != b.name) return a.name < b.name;
  if (a.area != b.area) return a.area < b.area;
  return a.line < b.line;
}

void OfferFile(Ranking& ranking, const RankedFile& file) {
  // With no room the heap stays empty, and front() below would be undefined.
  if (ranking.room == 0) return;
  if (ranking.files.size() < ranking.room) {
    ranking.files.push_back(file);
    std::push_heap(ranking.files.begin(), ranking.files.end(), RanksBefore);
    return;
  }
  if (!RanksBefore(file, ranking.files.front())) return;
  std::pop_heap(ranking.files.begin(), ranking.files.end(), RanksBefore);
  ranking.files.back() = file;  // into the place of the file it pushes out
  std::push_heap(ranking.files.begin(), ranking.files.end(), RanksBefore);
}

std::vector<RankedFile> TakeRanked(Ranking& ranking) {
  std::vector<RankedFile> files = std::move(ranking.files);
  ranking.files.clear();
  // RanksBefore stands in for "less", so ascending order is best first.
  std::sort_heap(files.begin(), files.end(), RanksBefore);
  return files;
}
