/*
 * Checks FormatBulletin on three shared files in each format, then on no files and on long area
 * paths. The code page 437 bulletin is compared whole; the ANSI and text tests look for the title
 * and single rows of the same table. Column widths come from all the files together, so a change
 * to one entry of kFiles can move the columns of the other rows too.
 */
#include "top/bulletin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RankedFile File(float count, std::string name, std::string description, size_t area) {
  RankedFile file;
  file.count = count;
  file.name = std::move(name);
  file.description = std::move(description);
  file.area = area;
  return file;
}

const std::vector<FoundList> kLists = {{"/srv/bbs/FILES/UTIL/FILES.BBS", "UTIL"},
                                       {"/srv/bbs/FILES/GAMES/files.bbs", "GAMES"}};

// A description with code page 437 letters (0x84 is ä, 0x81 ü), a tab and an
// escape byte, which never reaches the screen as such; and one too long for its row.
const std::vector<RankedFile> kFiles = {
    File(1.234568e7f, "DOOM19S.ZIP", "Doom \x84nd W\x81rfel\t\x1b[2J", 1),
    File(41, "PKZ204G.EXE", std::string(80, 'd'), 0),
    File(2.5f, "TETRIS.ZIP", "", 1),
};

const std::string kRule(79, '\xCD');

TEST(Bulletin, Cp437ByteForByte) {
  // The longest count, 1.234568E+07, sets a column of 12. The columns and gaps take 40 of the 79,
  // so 39 of the 80 d's remain, and the empty description leaves GAMES without trailing blanks.
  const std::string expected =
      " Top 3 downloads\r\n" + kRule + "\r\n" +
      " No.         Count  File         Area   Description\r\n"
      "  1.  1.234568E+07  DOOM19S.ZIP  GAMES  Doom \x84nd W\x81rfel  [2J\r\n"
      "  2.            41  PKZ204G.EXE  UTIL   " +
      std::string(39, 'd') +
      "\r\n"
      "  3.           2.5  TETRIS.ZIP   GAMES\r\n";
  EXPECT_EQ(FormatBulletin(kFiles, kLists, 3, BulletinFormat::kCp437), expected);
}

TEST(Bulletin, AnsiColoursTheCp437Rows) {
  const std::string bulletin = FormatBulletin(kFiles, kLists, 3, BulletinFormat::kAnsi);
  // The tab and the escape byte each become one blank, hence the two before [2J.
  const std::string firstRow =
      "\x1b[0;36m  1.  \x1b[0;1;32m1.234568E+07  \x1b[0;1;37mDOOM19S.ZIP  \x1b[0;35mGAMES  "
      "\x1b[0;37mDoom \x84nd W\x81rfel  [2J\x1b[0m\r\n";
  EXPECT_NE(bulletin.find(firstRow), std::string::npos) << bulletin;
  EXPECT_EQ(bulletin.substr(0, 31), "\x1b[0;1;33m Top 3 downloads\x1b[0m\r\n");
  // No byte of a list reaches the screen as an escape.
  EXPECT_EQ(bulletin.find("\x1b[2J"), std::string::npos);
}

TEST(Bulletin, TextIsUtf8) {
  const std::string bulletin = FormatBulletin(kFiles, kLists, 10, BulletinFormat::kText);
  EXPECT_EQ(bulletin.substr(0, 18), " Top 10 downloads\n");
  EXPECT_NE(bulletin.find("\u2550\u2550\u2550\n"), std::string::npos);
  EXPECT_NE(
      bulletin.find("  1.  1.234568E+07  DOOM19S.ZIP  GAMES  Doom \u00E4nd W\u00FCrfel  [2J\n"),
      std::string::npos)
      << bulletin;
  EXPECT_EQ(
      FormatBulletin({}, {}, 10, BulletinFormat::kText),
      " Top 10 downloads\n" + std::string() +
          [] {
            // Built by appending, because the rule character takes three bytes in UTF-8 and
            // std::string's fill constructor repeats a single char.
            std::string rule;
            for (int i = 0; i < 79; ++i) rule += "\u2550";
            return rule;
          }() +
          "\n No.  Count  File  Area  Description\n No file in the lists has been downloaded.\n");
}

// An area's path too long for its column keeps its end, where its own name is.
TEST(Bulletin, ALongAreaKeepsItsEnd) {
  // The first path has 28 characters and keeps its last 21 after the dots; the second has 23, fits
  // the 24, and gets one blank of padding before the gap of two.
  const std::vector<FoundList> lists = {
      {"/srv/bbs/files/utilities/dos/FILES.BBS", "/srv/bbs/files/utilities/dos"},
      {"/x/FILES.BBS", "C:\\FILES\\UTIL\\ARC\\ZIP\\X"}};
  const std::string bulletin = FormatBulletin({File(3, "A.ZIP", "a", 0), File(2, "B.ZIP", "b", 1)},
                                              lists, 2, BulletinFormat::kCp437);
  EXPECT_NE(bulletin.find("A.ZIP  ...s/files/utilities/dos  a\r\n"), std::string::npos) << bulletin;
  EXPECT_NE(bulletin.find("B.ZIP  C:\\FILES\\UTIL\\ARC\\ZIP\\X   b\r\n"), std::string::npos)
      << bulletin;
}

}  // namespace
