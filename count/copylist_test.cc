#include "count/copylist.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dosfs/fileops_raise.h"
#include "dosfs/helddir.h"
#include "tests/support/first_difference.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_widths.h"

namespace {

// Copies `list` with one of the two copies and gives the new list's bytes.
std::string Copied(const std::string& list, const std::string& name, bool lineByLine) {
  TempDir dir;
  WriteFileBytes(dir / "old", list);
  HeldDirectory held;
  EXPECT_EQ(HoldDirectory({.path = dir.path()}, held), 0);
  FileHandle oldList = OpenForReading({.path = dir / "old"}, kSiteOldListOpen);
  FileHandle newList = CreateEntry(held, "new", kSiteNewListCreate);
  if (lineByLine) {
    CopyListLineByLine(oldList, newList, name);
  } else {
    CopyList(oldList, newList, name);
  }
  CloseFile(newList, kSiteNewListClose);
  CloseFile(oldList, kSiteOldListClose);
  ReleaseDirectory(held);
  return ReadFileBytes(dir / "new");
}

// A list of `size` bytes or a little more: lines of the requested file with
// counters, other files, description lines, and, with `oddOnes`, now and then
// a loose LF or CR, a NUL, a Ctrl-Z, a line without its end or one far too long.
std::string RandomList(std::mt19937& random, size_t size, bool oddOnes) {
  const char* pieces[] = {"WANTED.ZIP   [7] the file asked for\r\n",
                          "WANTED.ZIP  the file without a counter\r\n",
                          "OTHER.ARJ    [12] another file\r\n",
                          "             second line of a description\r\n",
                          "\r\n",
                          "wanted.zip   [3] lower case\r\n"};
  const std::string odd[] = {"A\nB\r\n",
                             "C\rD\r\n",
                             std::string("E\0F\r\n", 5),
                             "\x1A",
                             "\nWANTED.ZIP [1] after a loose LF\r\n",
                             "WANTED.ZIP [2] no end",
                             std::string(40000, 'x') + "\r\n"};
  std::string list;
  while (list.size() < size) {
    if (oddOnes && random() % 500 == 0) {
      list += odd[random() % 7];
      continue;
    }
    list += pieces[random() % 6];
  }
  return list;
}

}  // namespace

// The block copy and the line-by-line copy make the same bytes out of any
// list, whatever lies where the blocks of the copy end.
TEST(CopyList, TheBlockCopyMakesWhatTheLineByLineCopyMakes) {
  constexpr unsigned kSeed = 20261225;
  std::mt19937 random(kSeed);
  const size_t sizes[] = {0, 100, 5000, 70000, (size_t{1} << 20) + 17, size_t{3} << 20};
  for (size_t size : sizes) {
    for (bool oddOnes : {false, true}) {
      const std::string list = RandomList(random, size, oddOnes);
      const std::string expected = Copied(list, "WANTED.ZIP", true);
      for (VectorWidth width : VectorWidthsHere()) {
        const WidthInUse use(width);
        EXPECT_TRUE(SameText(Copied(list, "WANTED.ZIP", false), expected))
            << size << " bytes of seed " << kSeed << (oddOnes ? " with odd lines" : "") << ", "
            << WidthName(width);
      }
      if (!oddOnes && size > 0) {
        EXPECT_NE(expected, list) << "nothing was counted";
      }
    }
  }
}

TEST(CopyList, EdgesOfTheBlockCopy) {
  struct Case {
    const char* what;
    std::string list;
    std::string name;
  };
  const std::string block(size_t{1} << 20, 'x');
  const Case cases[] = {
      {"the name's line first", "A.ZIP [1] a\r\nB.ZIP [2] b\r\n", "A.ZIP"},
      {"the name's line last, without its end", "B.ZIP [2] b\r\nA.ZIP [1] a", "A.ZIP"},
      {"a line longer than a block", "A.ZIP [1] a\r\n" + block + "\r\nA.ZIP [4]\r\n", "A.ZIP"},
      {"a line of the name too long to edit", "A.ZIP [1]" + std::string(40000, ' ') + "\r\n",
       "A.ZIP"},
      {"a name holding a LF", "A\nB [1]\r\nA\r\nB [1]\r\n", "A\nB"},
      {"a Ctrl-Z after plain lines",
       "A.ZIP [1] a\r\n\x1A"
       "A.ZIP [1] a\r\n",
       "A.ZIP"},
      {"a CR at the end", "A.ZIP [1] a\r", "A.ZIP"},
      {"an edit on both sides of a block's end",
       std::string((size_t{1} << 20) - 14, 'y') + "\r\nA.ZIP [1] a\r\nA.ZIP [9]\r\n", "A.ZIP"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameText(Copied(c.list, c.name, false), Copied(c.list, c.name, true))) << c.what;
  }
}

// A line is the file's when the name is followed by a blank, a tab or the
// line's end; both copies edit exactly those lines and copy the others.
TEST(CopyList, EditsTheLinesOfTheFileOnly) {
  const std::string list =
      "A.ZIP        [1] padded\r\n"
      "A.ZIPX       [3] a longer name\r\n"
      "A.ZIP.BAK    [4] another longer name\r\n"
      "A.ZIP\t[5] after a tab\r\n"
      "a.zip        [6] lower case\r\n"
      "A.ZI         [7] shorter\r\n"
      "A.ZIP\r\n"
      "A.ZIP [8] one blank\r\n"
      "A.ZIPA.ZIP [9]\r\n";
  const std::string expected =
      "A.ZIP        [2] padded\r\n"
      "A.ZIPX       [3] a longer name\r\n"
      "A.ZIP.BAK    [4] another longer name\r\n"
      "A.ZIP\t[6] after a tab\r\n"
      "a.zip        [6] lower case\r\n"
      "A.ZI         [7] shorter\r\n"
      "A.ZIP        [1] \r\n"
      "A.ZIP [9] one blank\r\n"
      "A.ZIPA.ZIP [9]\r\n";
  for (bool lineByLine : {false, true}) {
    EXPECT_EQ(Copied(list, "A.ZIP", lineByLine), expected) << (lineByLine ? "line by line" : "");
  }
}
