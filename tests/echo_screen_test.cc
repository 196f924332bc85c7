// Echo lines on a real terminal: the fit rule, long paths, and the scrolling
// of rows 1-24 while row 25 stays untouched.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/echo_line_cases.h"
#include "tests/support/log_lines.h"
#include "tests/support/pty_screen.h"
#include "tests/support/run_tool.h"

namespace {

// Runs tallyman on a log of 1.99b request lines for `paths` (drive C unmapped,
// so no list is looked at).
PtyScreen EchoOnPty(const std::vector<std::string>& paths, int rows = 25, int columns = 80) {
  TempDir dir;
  WriteFileBytes(dir / "fd.log", LogOf(paths));
  PtyOptions options;
  options.args = {dir / "fd.log"};
  options.rows = rows;
  options.columns = columns;
  PtyScreen screen = RunOnPty(options);
  EXPECT_FALSE(screen.timedOut);
  EXPECT_EQ(screen.status, 0);
  return screen;
}

class EchoFitRuleTest : public testing::TestWithParam<EchoLineCase> {};

// The echo line's rows from row 9 on, under the box and its empty row, in
// bright white on black; the next echo line begins on the row after them.
TEST_P(EchoFitRuleTest, APathThatDoesNotFitTakesARowOfItsOwn) {
  const std::vector<std::string>& rows = GetParam().rows;
  PtyScreen screen = EchoOnPty({EchoPath(GetParam().pathLength), "C:\\NEXT.ZIP"});
  const int count = static_cast<int>(rows.size());
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(screen.Row(9 + i), rows[static_cast<size_t>(i)]) << "row " << i;
  }
  EXPECT_EQ(screen.Foreground(9, 1), 15);
  EXPECT_EQ(screen.Background(9, 1), 0);
  EXPECT_EQ(screen.Row(9 + count), "FrontDoor 1.99b C:\\NEXT.ZIP");
  EXPECT_EQ(screen.CursorRow(), 10 + count);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, EchoFitRuleTest, testing::ValuesIn(EchoLineCases()),
                         [](const testing::TestParamInfo<EchoLineCase>& test) {
                           return "Path" + std::to_string(test.param.pathLength);
                         });

TEST(EchoScreen, RowsOneToTwentyFourScrollAndRowTwentyFiveStaysEmpty) {
  for (int columns : {80, 120}) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 40; ++i) paths.push_back("C:\\AREA\\FILE" + std::to_string(i) + ".ZIP");
    const int rows = columns == 80 ? 25 : 40;
    PtyScreen screen = EchoOnPty(paths, rows, columns);
    // 8 rows of box and blank, then 40 echo lines, each ended: rows 1-23 show
    // the last 23 of them and row 24 is the empty row the last line end brought in.
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(screen.Row(row),
                "FrontDoor 1.99b C:\\AREA\\FILE" + std::to_string(row + 17) + ".ZIP")
          << columns << " columns, row " << row;
    }
    EXPECT_EQ(screen.Row(24), "");
    for (int row = 25; row <= rows; ++row) EXPECT_EQ(screen.Row(row), "") << row;
    EXPECT_EQ(screen.CursorRow(), 24);
    EXPECT_EQ(screen.CursorColumn(), 1);
    // The run's end gives the terminal its own colours back.
    screen.Feed("$");
    EXPECT_EQ(screen.Foreground(24, 1), -1) << columns << " columns";
    EXPECT_EQ(screen.Background(24, 1), -1) << columns << " columns";
  }
}

TEST(EchoScreen, ControlBytesOfALogLineNeverReachTheTerminal) {
  // An escape sequence in a log line would clear the screen if sent raw.
  PtyScreen screen = EchoOnPty({"C:\\X\x1b[2J\x07.ZIP"});
  EXPECT_EQ(screen.raw.find("\x1b[2J\x07"), std::string::npos);
  EXPECT_EQ(screen.Row(9), "FrontDoor 1.99b C:\\X\u2190[2J\u2022.ZIP");
  EXPECT_NE(screen.Row(1), "");  // the box is still there
}

}  // namespace
