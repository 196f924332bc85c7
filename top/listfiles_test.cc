/*
 * Checks the line rules one at a time on single lines, then whole lists on their way from a file
 * on disk through RankListFiles to the ranked result. The helper Rank does the second part, so
 * those tests also depend on the order the ranking gives.
 */
#include "top/listfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosfs/fileops_try.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ListFiles, TellsFileLinesFromTheOthers) {
  struct Case {
    std::string line;
    ListLineKind kind;
    std::string name;
  };
  // Among the refused names, TOOLONGNAME.ZIP has 15 characters where 12 are allowed, and NAME.LONG
  // is short enough but has four after its dot. "Area:" fits by length, so its refusal comes from
  // CheckComponent.
  const std::vector<Case> cases = {
      {"PKZ204G.EXE  [41] PKZIP 2.04g", ListLineKind::kFile, "PKZ204G.EXE"},
      {"pkunzip.exe  [5] lower case", ListLineKind::kFile, "pkunzip.exe"},
      {"README", ListLineKind::kFile, "README"},
      {"ASM&DOS1.doc\t80386", ListLineKind::kFile, "ASM&DOS1.doc"},
      {"                 (continuation)", ListLineKind::kContinuation, ""},
      {"\tcontinued", ListLineKind::kContinuation, ""},
      {"; Utilities", ListLineKind::kOther, ""},
      {"=====================", ListLineKind::kOther, ""},
      {"-----------------------------------", ListLineKind::kOther, ""},
      {"Area: utilities", ListLineKind::kOther, ""},
      {"TOOLONGNAME.ZIP x", ListLineKind::kOther, ""},
      {"NAME.LONG x", ListLineKind::kOther, ""},
      {"A.B.C x", ListLineKind::kOther, ""},
      {".HIDDEN x", ListLineKind::kOther, ""},
      {"", ListLineKind::kOther, ""},
  };
  for (const Case& c : cases) {
    std::string_view name;
    EXPECT_EQ(KindOfListLine(c.line, name), c.kind) << c.line;
    // KindOfListLine sets `name` for a file line alone, so the other kinds have nothing to
    // compare.
    if (c.kind == ListLineKind::kFile) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

// Counters in every form the counter edit reads, before its edit.
TEST(ListFiles, ReadsCountersAsTheCounterEditDoes) {
  struct Case {
    std::string rest;  // from column 14
    float count;
  };
  // A blank between digits is passed over, so [12 34] gives 1234, while a comma ends the number,
  // so [1,234] gives 1. 1E39 is beyond the range of a float and gives 0.
  const std::vector<Case> cases = {
      {"[12] x", 12},   {"[ 7 ] x", 7},           {"[12 34] x", 1234}, {"[1,234] x", 1},
      {"[abc] x", 0},   {"[-3] x", -3},           {"[2.5] x", 2.5f},   {"[1E3] x", 1000},
      {"[&H10] x", 16}, {"[9999999] x", 9999999}, {"[1E+07] x", 1e7f}, {"[] x", 0},
      {"x [5]", 0},     {"[12 no close", 0},      {"[1E39] x", 0},     {"", 0},
  };
  for (const Case& c : cases) {
    // Five characters of name and eight blanks put `rest` at column 14.
    EXPECT_EQ(CountOfFileLine("A.ZIP        " + c.rest, "A.ZIP"), c.count) << c.rest;
  }
  // Where the name is not padded to column 13, the counter follows its blanks and tabs.
  EXPECT_EQ(CountOfFileLine("ARJ250.EXE [7] ARJ", "ARJ250.EXE"), 7);
  EXPECT_EQ(CountOfFileLine("LHA.EXE\t[3] LHA", "LHA.EXE"), 3);
  // Text between the name and the "[" means there is no counter.
  EXPECT_EQ(CountOfFileLine("LHA.EXE\tLHA [3]", "LHA.EXE"), 0);
}

// Gives the files of one list, best first, under area index 3. The checks inside are EXPECT
// because gtest's ASSERT macros need a function that returns void.
std::vector<RankedFile> Rank(const std::string& list, const std::vector<std::string>& excluded,
                             size_t room = 100) {
  TempDir dir;
  WriteFileBytes(dir / "FILES.BBS", list);
  FileHandle file = -1;
  EXPECT_EQ(TryOpenForReading({.path = dir / "FILES.BBS"}, file), 0);
  Ranking ranking;
  ranking.room = room;
  EXPECT_EQ(RankListFiles(file, 3, excluded, ranking), 0);
  TryCloseFile(file);
  return TakeRanked(ranking);
}

TEST(ListFiles, GivesEveryFileItsCountAndDescription) {
  const std::string list =
      "; Utilities\r\n"
      "PKZ204G.EXE  [41] PKZIP 2.04g\r\n"
      "UUCODE.ZIP   [ 3 ] UU coder\r\n"
      "                 (continued here)\r\n"
      "             | and here\r\n"
      "LHA213.EXE   LHA 2.13, no counter yet\r\n"
      "NEW.ZIP      [0] nobody yet\r\n"
      "; Games\r\n"
      "                 (a continuation of no file)\r\n"
      "DOOM19S.ZIP  [9999999] Doom\r\n"
      "GIF1.GIF     [50] a picture\r\n"
      "readme.txt   [50] lower case\r\n";
  // By count the order is DOOM19S.ZIP (9999999), readme.txt (50), PKZ204G.EXE (41), UUCODE.ZIP
  // (3). GIF1.GIF has 50 as well, but the pattern takes it out.
  std::vector<RankedFile> files = Rank(list, {"*.GIF"});
  // The files nobody downloaded (no counter, [0]) have no place on a bulletin.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].name, "DOOM19S.ZIP");
  // Comments, continuations and dropped files count as lines too, which makes this the tenth.
  EXPECT_EQ(files[0].line, 10u);
  EXPECT_EQ(files[0].area, 3u);
  EXPECT_EQ(files[1].name, "readme.txt");
  EXPECT_EQ(files[1].count, 50);
  EXPECT_EQ(files[2].description, "PKZIP 2.04g");
  EXPECT_EQ(files[3].name, "UUCODE.ZIP");
  // Both continuation lines are joined on with single blanks, the second without its "|".
  EXPECT_EQ(files[3].description, "UU coder (continued here) and here");

  // A LF-only list: its sub-lines are the lines; a long description is kept
  // as far as a bulletin row can show it.
  std::vector<RankedFile> lf =
      Rank("A.ZIP        [2] " + std::string(200, 'd') + "\nB.ZIP        [3] b\n", {});
  // B.ZIP leads with 3 against 2, and the 200 characters of A.ZIP's description are cut to
  // kLongestDescription.
  ASSERT_EQ(lf.size(), 2u);
  EXPECT_EQ(lf[0].name, "B.ZIP");
  EXPECT_EQ(lf[1].description, std::string(kLongestDescription, 'd'));
  EXPECT_EQ(lf[1].line, 1u);
}

}  // namespace
