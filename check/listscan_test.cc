#include "check/listscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosfs/fileops_try.h"
#include "tests/support/temp_dir.h"

namespace {

ListScan Scan(const std::string& list, const std::string& name, EditedLines& edited) {
  TempDir dir;
  WriteFileBytes(dir / "FILES.BBS", list);
  FileHandle file = -1;
  EXPECT_EQ(TryOpenForReading({.path = dir / "FILES.BBS"}, file), 0);
  ListScan scan = ScanList(file, name, edited);
  TryCloseFile(file);
  return scan;
}

ListScan Scan(const std::string& list, const std::string& name) {
  EditedLines edited;
  return Scan(list, name, edited);
}

std::string Edits(const ListScan& scan) {
  std::string text;
  for (const LineEdit& edit : scan.edits) {
    text += std::to_string(edit.line) + ":" + edit.before + ">" + edit.after;
    if (!edit.note.empty()) text += " (" + edit.note.substr(0, 20) + ")";
    text += ";";
  }
  return text;
}

TEST(ListScan, FindsTheLinesTheRewriteRaises) {
  struct Case {
    const char* what;
    std::string list, name, edits;
  };
  const std::vector<Case> cases = {
      {"a counter", "; area\r\nA.ZIP        [41] x\r\n", "A.ZIP", "2:[41]>[42];"},
      {"a loose counter", "A.ZIP        [ 3 ] x\r\n", "A.ZIP", "1:[ 3 ]>[4];"},
      {"no counter", "A.ZIP        x\r\n", "A.ZIP", "1:>[1];"},
      {"a short line", "A.ZIP\r\n", "A.ZIP", "1:>[1];"},
      {"a counter after one blank", "A.ZIP [41] x\r\n", "A.ZIP", "1:[41]>[42];"},
      {"a long name's counter", "COMMANDERKEEN.ZIP\t[7] x\r\n", "COMMANDERKEEN.ZIP", "1:[7]>[8];"},
      {"every line of the file", "A.ZIP        [1]\r\nB.ZIP\r\nA.ZIP        [5]\r\n", "A.ZIP",
       "1:[1]>[2];3:[5]>[6];"},
      {"a longer name is another file's", "README       [1]\r\nREADME.1ST   x\r\n", "README",
       "1:[1]>[2];"},
      {"ten million", "A.ZIP        [9999999] x\r\n", "A.ZIP", "1:[9999999]>[1E+07];"},
      {"the counter stays", "A.ZIP        [1E+07] x\r\n", "A.ZIP",
       "1:[1E+07]>[1E+07] (the counter stays as);"},
      {"cut to 60", "A.ZIP        [9] " + std::string(50, 'd') + "\r\n", "A.ZIP",
       "1:[9]>[10] (cut to 60 characters);"},
      // A LF-only list is one line to the reading rules; its sub-lines are
      // edited and numbered one by one.
      {"LF-only sub-lines", "B.ZIP        [1]\nA.ZIP        [7]\n", "A.ZIP", "2:[7]>[8];"},
      {"CR-only line ends", "B.ZIP\rA.ZIP        [2]\r", "A.ZIP", "2:[2]>[3];"},
      {"NULs take no column", std::string("A.ZIP     \0   [2]\r\n", 20), "A.ZIP", "1:[2]>[3];"},
      {"after a Ctrl-Z nothing is a line",
       "B.ZIP\r\n\x1A"
       "A.ZIP        [2]\r\n",
       "A.ZIP", ""},
      {"a line too long to hold is passed",
       "A.ZIP " + std::string(40000, 'x') + "\r\nA.ZIP        [1]\r\n", "A.ZIP", "2:[1]>[2];"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Edits(Scan(c.list, c.name)), c.edits) << c.what;
  }
}

TEST(ListScan, SaysWhyNoLineIsRaised) {
  ListScan lower = Scan("; area\r\npkzip.exe    [5] x\r\n", "PKZIP.EXE");
  EXPECT_TRUE(lower.edits.empty());
  EXPECT_EQ(lower.otherCaseLine, 2u);
  EXPECT_EQ(lower.otherCaseText, "pkzip.exe    [5] x");
  EXPECT_EQ(lower.refusedLine, 0u);

  struct Case {
    std::string line;
    Refusal refusal;
  };
  const std::vector<Case> cases = {
      {"A.ZIP        [12 Fine tool", Refusal::kNoClose},
      {"A.ZIP        [1E39] x", Refusal::kNoCount},
      {"A.ZIP        [40000%] x", Refusal::kNoCount},
      {"A.ZIP [12 Fine tool", Refusal::kNoClose},
      {"A.ZIP " + std::string(40000, 'x'), Refusal::kTooLongToEdit},
  };
  for (const Case& c : cases) {
    ListScan scan = Scan("B.ZIP\r\n" + c.line + "\r\n", "A.ZIP");
    EXPECT_TRUE(scan.edits.empty()) << c.line.substr(0, 30);
    EXPECT_EQ(scan.refusedLine, 2u) << c.line.substr(0, 30);
    EXPECT_EQ(scan.refusal, c.refusal) << c.line.substr(0, 30);
  }

  // A line that begins with the name, which goes on: another file's line.
  ListScan longer = Scan("A.ZIPX  [3] x\r\nA.ZIP.BAK\r\n", "A.ZIP");
  EXPECT_TRUE(longer.edits.empty());
  EXPECT_EQ(longer.longerNameLine, 1u);
  EXPECT_EQ(longer.longerNameText, "A.ZIPX  [3] x");
}

// The same file twice in one log: the second rewrite reads what the first wrote.
TEST(ListScan, TakesEarlierRewritesIntoAccount) {
  const std::string list = "A.ZIP        [41] x\r\nB.ZIP        x\r\n";
  EditedLines edited;
  EXPECT_EQ(Edits(Scan(list, "A.ZIP", edited)), "1:[41]>[42];");
  EXPECT_EQ(Edits(Scan(list, "A.ZIP", edited)), "1:[42]>[43];");
  EXPECT_EQ(Edits(Scan(list, "B.ZIP", edited)), "2:>[1];");
  EXPECT_EQ(Edits(Scan(list, "B.ZIP", edited)), "2:[1]>[2];");
  EXPECT_EQ(edited[1], "A.ZIP        [43] x");
  EXPECT_EQ(edited[2], "B.ZIP        [2] x");
}

}  // namespace
