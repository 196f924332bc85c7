/*
 * Offers the same ten files in shuffled orders to rankings of several sizes and expects the same
 * leading names each time. The fixed seed makes the shuffles repeat from run to run.
 */
#include "top/ranking.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

RankedFile File(float count, std::string name, size_t area = 0, size_t line = 0) {
  RankedFile file;
  file.count = count;
  file.name = std::move(name);
  file.area = area;
  file.line = line;
  return file;
}

std::string Names(const std::vector<RankedFile>& files) {
  std::string names;
  for (const RankedFile& file : files) names += file.name + " ";
  return names;
}

TEST(Ranking, KeepsTheBestInAStableOrder) {
  // Ties go by name, letters without regard to case first; then by list and line.
  std::vector<RankedFile> offered = {
      File(3, "C.ZIP"),       File(9, "Z.ZIP"),       File(3, "a.zip"), File(3, "B.ZIP"),
      File(0, "NONE.ZIP"),    File(-2, "MINUS.ZIP"),  File(3, "A.ZIP"), File(9, "Y.ZIP", 1, 5),
      File(9, "Y.ZIP", 0, 7), File(2.5f, "HALF.ZIP"),
  };
  // Each name ends in a blank, by which the loop below cuts off the first `room` names. Counts of
  // 0 and -2 appear here because the ranking itself turns no count away; RankListFiles does that.
  const std::string best = "Y.ZIP Y.ZIP Z.ZIP A.ZIP a.zip B.ZIP C.ZIP HALF.ZIP NONE.ZIP MINUS.ZIP ";
  // Whatever order they come in, the same bulletin.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(offered.begin(), offered.end(), random);
    // 1 and 4 push files out, 10 fits exactly, and 50 is never filled.
    for (size_t room : {1u, 4u, 10u, 50u}) {
      Ranking ranking;
      ranking.room = room;
      for (const RankedFile& file : offered) OfferFile(ranking, file);
      EXPECT_LE(ranking.files.size(), room);
      std::vector<RankedFile> ranked = TakeRanked(ranking);
      std::string expected;
      size_t taken = 0, pos = 0;
      while (taken < room && pos < best.size()) {
        size_t next = best.find(' ', pos) + 1;
        expected += best.substr(pos, next - pos);
        pos = next;
        ++taken;
      }
      EXPECT_EQ(Names(ranked), expected) << room;
      if (ranked.size() >= 2 && ranked[0].name == "Y.ZIP") {
        EXPECT_EQ(ranked[0].area, 0u);
      }
    }
  }
}

}  // namespace
