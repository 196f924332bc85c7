/*
 * Checks the name rules through a table of components, and the case-blind comparison through pairs
 * of names, including bytes above 127 and characters next to the letters.
 */
#include "dosfs/dosname.h"

#include <gtest/gtest.h>

#include <string>

#include "fail/errors.h"

namespace {

struct ComponentCase {
  // A std::string rather than a C string, so that a component can hold a zero byte. The row with
  // one passes its length, 3; without it the text would end at "A" and be accepted.
  std::string component;
  bool onDrive;
  bool patternsAllowed;
  int expected;
};

TEST(CheckComponent, NameRules) {
  const ComponentCase cases[] = {
      {"FD.LOG", true, false, 0},
      {"FILES.$$$", true, false, 0},
      {"A-B_C~1.!#%", true, false, 0},
      {"\x80\x9a\xe1.TXT", true, false, 0},  // code page 437 letters
      {".", true, false, 0},
      {"..", true, false, 0},
      {".PROFILE", true, false, 0},
      {"FD.LOG.1", true, false, kBadFileName},  // a second dot on a drive
      {"...", true, false, kBadFileName},
      {"fd.log.1", false, false, 0},  // host paths keep Linux names
      {"A:B", false, false, kBadFileName},
      {"A:B", true, false, kBadFileName},
      {"*.LOG", true, false, kBadFileName},
      {"FD?.LOG", false, false, kBadFileName},
      {"*.LOG", true, true, 0},
      {"FD?.LOG", false, true, 0},
      {"A\"B", false, false, kBadFileName},
      {"A+B", false, false, kBadFileName},
      {"A,B", false, false, kBadFileName},
      {"A;B", false, false, kBadFileName},
      {"A<B", false, false, kBadFileName},
      {"A=B", false, false, kBadFileName},
      {"A>B", false, false, kBadFileName},
      {"A[B", false, false, kBadFileName},
      {"A]B", false, false, kBadFileName},
      {"A|B", false, false, kBadFileName},
      {"A\tB", false, false, kBadFileName},
      {"A\x1f", false, false, kBadFileName},
      {std::string("A\0B", 3), false, false, kBadFileName},
      {"A+*", true, true, kBadFileName},  // patterns allowed, the plus still is not
  };
  for (const ComponentCase& c : cases) {
    // The row is printed on a failure because the loop runs all rows from one line, which alone
    // would not tell them apart.
    EXPECT_EQ(CheckComponent(c.component, c.onDrive, c.patternsAllowed), c.expected)
        << "component \"" << c.component << "\" onDrive " << c.onDrive << " patterns "
        << c.patternsAllowed;
  }
}

TEST(FoldEqual, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(FoldEqual("files.bbs", "FILES.BBS"));
  EXPECT_TRUE(FoldEqual("Fd.Log", "fD.lOG"));
  // The shorter name is a prefix of the longer, so the sizes have to be compared too.
  EXPECT_FALSE(FoldEqual("FILES.BBS", "FILES.BB"));
  EXPECT_FALSE(FoldEqual("\x84", "\x8e"));  // CP437 a-umlaut and A-umlaut stay apart
  EXPECT_TRUE(FoldEqual("\x84", "\x84"));
  // In ASCII these pairs lie 32 apart, just as "A" and "a" do, so folding without a check for the
  // range a to z would make them equal.
  EXPECT_FALSE(FoldEqual("@", "`"));  // neighbours of the letters are not folded
  EXPECT_FALSE(FoldEqual("[", "{"));
}

}  // namespace
