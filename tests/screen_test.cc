// The screens as the operator sees them: tallyman and the console layer run on
// a real pseudo-terminal whose output drives a real terminal emulator.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/keyprompt.h"
#include "tests/support/error_line_cases.h"
#include "tests/support/output.h"
#include "tests/support/pty_screen.h"

namespace {

constexpr int kBlack = 0, kBlue = 1, kRed = 4, kLightGrey = 7, kBrightWhite = 15;

PtyScreen Tallyman(std::vector<std::string> args, int rows = 25, int columns = 80,
                   std::string locale = "C.UTF-8") {
  PtyOptions options;
  options.args = std::move(args);
  options.rows = rows;
  options.columns = columns;
  options.locale = std::move(locale);
  PtyScreen screen = RunOnPty(options);
  EXPECT_FALSE(screen.timedOut);
  return screen;
}

PtyScreen ConsoleRun(const std::function<void()>& body, int rows = 25, int columns = 80,
                     std::string locale = "C.UTF-8") {
  PtyOptions options;
  options.rows = rows;
  options.columns = columns;
  options.locale = std::move(locale);
  PtyScreen screen = RunOnPty(options, body);
  EXPECT_FALSE(screen.timedOut);
  EXPECT_EQ(screen.status, 0);
  return screen;
}

std::string Glyphs(const std::string& cp437) {
  std::string text;
  for (char c : cp437) text += Utf8(Cp437ToUnicode(static_cast<unsigned char>(c)));
  return text;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Row `row` of the screen as the box line `boxRow` at column 4 shows it.
std::string BoxRowText(int boxRow) { return TrimRight("   " + Glyphs(SignOnBoxRow(boxRow))); }

// The sign-on box on rows 1-7, columns 4-75, bright white on blue; columns 1-3
// and 76-80 blanks of the clear screen, light grey on black.
void ExpectSignOnBox(const PtyScreen& screen) {
  for (int row = 1; row <= 7; ++row) {
    SCOPED_TRACE("box row " + std::to_string(row));
    EXPECT_EQ(screen.Text(row, 4, 72), Glyphs(SignOnBoxRow(row)));
    for (int column = 1; column <= 80; ++column) {
      bool inBox = column >= 4 && column <= 75;
      if (!inBox) {
        EXPECT_EQ(screen.CodePoint(row, column), U' ') << column;
      }
      EXPECT_EQ(screen.Foreground(row, column), inBox ? kBrightWhite : kLightGrey) << column;
      EXPECT_EQ(screen.Background(row, column), inBox ? kBlue : kBlack) << column;
    }
  }
  EXPECT_EQ(screen.Text(1, 4, 4), " ╔══");
  EXPECT_EQ(screen.Text(1, 72, 4), "══╗ ");
  EXPECT_EQ(screen.Cell(2, 5), "║");
  EXPECT_EQ(screen.Cell(7, 5), "╚");
  EXPECT_EQ(screen.Cell(7, 74), "╝");
}

// Row 8 empty, the twelve usage lines on rows 9-20 in bright white on black.
void ExpectUsageScreen(const PtyScreen& screen) {
  EXPECT_EQ(screen.Row(8), "");
  for (int line = 1; line <= 12; ++line) {
    EXPECT_EQ(screen.Row(8 + line), UsageScreenLine(line)) << "usage line " << line;
  }
  EXPECT_EQ(screen.Foreground(9, 1), kBrightWhite);
  EXPECT_EQ(screen.Background(9, 1), kBlack);
  EXPECT_EQ(screen.Foreground(13, 8), kBrightWhite);
}

void ExpectBlankFrom(const PtyScreen& screen, int firstRow) {
  for (int row = firstRow; row <= screen.rows(); ++row) EXPECT_EQ(screen.Row(row), "") << row;
}

}  // namespace

TEST(ScreenTest, UsageScreenOnAnEightyByTwentyFiveTerminal) {
  PtyScreen screen = Tallyman({});
  EXPECT_EQ(screen.status, 1);
  ExpectSignOnBox(screen);
  ExpectUsageScreen(screen);
  ExpectBlankFrom(screen, 21);
  EXPECT_EQ(screen.CursorRow(), 21);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

// After the error line the terminal has its own colours back, so what comes
// next (the shell's prompt) is neither red nor the program's white on black.
TEST(ScreenTest, ErrorLineIsRedAfterAnEmptyLine) {
  PtyScreen screen = Tallyman({"/no/such.log"});
  EXPECT_EQ(screen.status, 1);
  ExpectSignOnBox(screen);
  ExpectUsageScreen(screen);
  const std::string line = "ERROR: logfile /NO/SUCH.LOG not found! ...";
  EXPECT_EQ(screen.Row(21), "");
  EXPECT_EQ(screen.Row(22), line);
  for (int column = 1; column <= static_cast<int>(line.size()); ++column) {
    EXPECT_EQ(screen.Foreground(22, column), kRed) << column;
    EXPECT_EQ(screen.Background(22, column), kBlack) << column;
  }
  EXPECT_EQ(screen.CursorRow(), 23);
  EXPECT_EQ(screen.CursorColumn(), 1);
  screen.Feed("$");
  EXPECT_EQ(screen.Cell(23, 1), "$");
  EXPECT_EQ(screen.Foreground(23, 1), -1);
  EXPECT_EQ(screen.Background(23, 1), -1);
}

// A larger terminal shows the same 80x25 screen in its top-left corner and
// nothing beyond it.
TEST(ScreenTest, LargerTerminalShowsTheScreenTopLeft) {
  PtyScreen screen = Tallyman({"/no/such.log"}, 40, 120);
  ExpectSignOnBox(screen);
  ExpectUsageScreen(screen);
  EXPECT_EQ(screen.Row(22), "ERROR: logfile /NO/SUCH.LOG not found! ...");
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(screen.Text(row, 81, 40), std::string(40, ' '));
  ExpectBlankFrom(screen, 23);
  EXPECT_EQ(screen.CursorRow(), 23);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

// Without UTF-8 the box is drawn in ASCII, one cell for each character, and no
// byte outside ASCII reaches the terminal.
TEST(ScreenTest, PlainLocaleDrawsTheBoxInAscii) {
  PtyScreen screen = Tallyman({"/no/such.log"}, 25, 80, "C");
  EXPECT_EQ(screen.status, 1);
  const std::string rule(68, '=');
  EXPECT_EQ(screen.Text(1, 4, 72), " +" + rule + "+ ");
  EXPECT_EQ(screen.Text(2, 4, 72), " |" + std::string(68, ' ') + "| ");
  EXPECT_EQ(screen.Text(3, 4, 72), SignOnBoxRow(3).replace(1, 1, "|").replace(70, 1, "|"));
  EXPECT_EQ(screen.Text(7, 4, 72), " +" + rule + "+ ");
  EXPECT_EQ(screen.Background(7, 75), kBlue);
  EXPECT_EQ(screen.Background(7, 76), kBlack);
  ExpectUsageScreen(screen);
  EXPECT_EQ(screen.Row(22), "ERROR: logfile /NO/SUCH.LOG not found! ...");
  EXPECT_EQ(screen.CursorRow(), 23);
  for (char c : screen.raw) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// Control bytes in the log name show as their glyphs: the escape sequence
// that would clear the screen and the bell never reach the terminal.
TEST(ScreenTest, ControlBytesOfTheLogNameShowAsGlyphs) {
  std::string name = "/";
  for (int byte = 1; byte < 32; ++byte) {
    if (byte != '\r') name += static_cast<char>(byte);
  }
  name += "\x1b[2J\x7f\x9b";
  PtyScreen screen = Tallyman({name});
  ExpectSignOnBox(screen);
  EXPECT_EQ(screen.Row(22), "ERROR: logfile " + Glyphs(name) + " not found! ...");
  EXPECT_EQ(screen.Text(22, 17, 8), "☺☻♥♦♣♠•◘");
  EXPECT_EQ(screen.Text(22, 47, 6), "←[2J⌂¢");
  size_t clears = 0;
  for (size_t at = screen.raw.find("\x1b[2J"); at != std::string::npos;
       at = screen.raw.find("\x1b[2J", at + 1)) {
    ++clears;
  }
  EXPECT_EQ(clears, 1u);  // the sign-on box's own clear screen
  EXPECT_EQ(screen.raw.find('\a'), std::string::npos);
}

class ScreenFitRuleTest : public testing::TestWithParam<ErrorLineCase> {};

// The error line's three pieces are each fitted to what is left of the row; a
// name longer than a row runs on into the next. Output past row 24 scrolls
// the text area, and row 25 stays empty.
TEST_P(ScreenFitRuleTest, ErrorLineBreaksWhereAPieceDoesNotFit) {
  const std::vector<std::string>& rows = GetParam().rows;
  PtyScreen screen = Tallyman({FitName(GetParam().nameLength)});
  int count = static_cast<int>(rows.size());
  EXPECT_EQ(screen.CursorColumn(), 1);
  ASSERT_EQ(screen.CursorRow(), std::min(22 + count, 24));
  int first = screen.CursorRow() - count;
  EXPECT_EQ(screen.Row(first - 1), "");
  for (int i = 0; i < count; ++i) {
    const std::string& row = rows[static_cast<size_t>(i)];
    EXPECT_EQ(screen.Row(first + i), row) << "row " << i;
    for (int column = 1; column <= static_cast<int>(row.size()); ++column) {
      EXPECT_EQ(screen.Foreground(first + i, column), kRed) << "row " << i << " column " << column;
    }
  }
  int scrolled = std::max(0, 22 + count - 24);
  EXPECT_EQ(screen.Row(1), BoxRowText(1 + scrolled));
  EXPECT_EQ(screen.Row(25), "");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ScreenFitRuleTest, testing::ValuesIn(ErrorLineCases()),
                         [](const testing::TestParamInfo<ErrorLineCase>& test) {
                           return "Name" + std::to_string(test.param.nameLength);
                         });

// At the end the terminal has its whole screen as scroll region and wraps at
// its edge again, and the cursor stands under the last line written.
TEST(ScreenTest, TerminalIsPutBackAtTheEnd) {
  PtyScreen screen = Tallyman({});
  size_t lastText = screen.raw.rfind(UsageScreenLine(12));
  ASSERT_NE(lastText, std::string::npos);
  std::string tail = screen.raw.substr(lastText);
  EXPECT_NE(tail.find("\x1b[r"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos);
  EXPECT_EQ(screen.CursorRow(), 21);
  EXPECT_EQ(screen.CursorColumn(), 1);

  screen.Feed("\x1b[23;75H0123456789");  // wraps onto row 24
  EXPECT_EQ(screen.Text(23, 75, 6), "012345");
  EXPECT_EQ(screen.Row(24), "6789");
  screen.Feed("\x1b[25;1H\n");  // at the foot of the whole screen: every row moves up
  EXPECT_EQ(screen.Row(1), BoxRowText(2));
  EXPECT_EQ(screen.Row(23), "6789");
}

// The console layer itself, driven directly in a child on the terminal.

TEST(ConsoleScreenTest, AllSixteenColoursInPcOrder) {
  PtyScreen screen = ConsoleRun([] {
    ConsoleStart();
    for (int colour = 0; colour < 16; ++colour) {
      SetColours(colour, 15 - colour);
      Print(std::string(1, static_cast<char>('A' + colour)));
    }
    PrintLine("");
    ConsoleEnd();
  });
  EXPECT_EQ(screen.Row(1), "ABCDEFGHIJKLMNOP");
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(screen.Foreground(1, 1 + colour), colour);
    EXPECT_EQ(screen.Background(1, 1 + colour), 15 - colour);
  }
}

TEST(ConsoleScreenTest, ClearScreenFillsEveryCellInTheCurrentColours) {
  PtyScreen screen = ConsoleRun([] {
    ConsoleStart();
    Print("old text");
    SetColours(14, 3);
    ClearScreen();
    ConsoleEnd();
  });
  EXPECT_EQ(screen.Row(1), "");
  for (auto [row, column] : {std::pair{1, 1}, {13, 40}, {24, 80}, {25, 1}, {25, 80}}) {
    EXPECT_EQ(screen.Background(row, column), 3) << row << "," << column;
  }
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

// After column 80 the next character goes to the next row, while a line end
// there moves down just once; the terminal's own width plays no part.
void FullRows() {
  ConsoleStart();
  PrintLine(std::string(80, 'a'));
  Print(std::string(80, 'b'));
  Print("c");
  PrintLine("");
  Print("d");
  ConsoleEnd();
}

TEST(ConsoleScreenTest, PendingWrapAfterColumnEighty) {
  for (int columns : {80, 120}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    PtyScreen screen = ConsoleRun(FullRows, 25, columns);
    EXPECT_EQ(screen.Row(1), std::string(80, 'a'));
    EXPECT_EQ(screen.Row(2), std::string(80, 'b'));
    EXPECT_EQ(screen.Row(3), "c");
    EXPECT_EQ(screen.Row(4), "d");
    EXPECT_EQ(screen.CursorRow(), 4);
    EXPECT_EQ(screen.CursorColumn(), 2);
  }
}

// Rows 1-24 scroll; row 25, and any row of a taller terminal below it, never moves.
TEST(ConsoleScreenTest, OnlyRowsOneToTwentyFourScroll) {
  for (int rows : {25, 40}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    PtyScreen screen = ConsoleRun(
        [] {
          ConsoleStart();
          SetCursor(25, 1);
          Print("row 25");
          SetCursor(1, 1);
          for (int line = 1; line <= 30; ++line) PrintLine("line " + std::to_string(line));
          ConsoleEnd();
        },
        rows);
    EXPECT_EQ(screen.Row(1), "line 8");
    EXPECT_EQ(screen.Row(23), "line 30");
    EXPECT_EQ(screen.Row(24), "");
    EXPECT_EQ(screen.Row(25), "row 25");
    ExpectBlankFrom(screen, 26);
    EXPECT_EQ(screen.CursorRow(), 24);
    EXPECT_EQ(screen.CursorColumn(), 1);
  }
}

std::string AllBytes() {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

// Every byte is one cell showing its code page 437 glyph; the terminal gets
// no control character but those of the console's own sequences and line ends.
TEST(ConsoleScreenTest, EveryByteIsOneCellWithItsGlyph) {
  PtyScreen screen = ConsoleRun([] {
    ConsoleStart();
    PrintLine(AllBytes());
    ConsoleEnd();
  });
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(screen.CodePoint(1 + byte / 80, 1 + byte % 80),
              Cp437ToUnicode(static_cast<unsigned char>(byte)))
        << byte;
  }
  EXPECT_EQ(screen.CursorRow(), 5);
  for (size_t at = 0; at < screen.raw.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(screen.raw[at]);
    if (c == '\x1b') {
      EXPECT_EQ(screen.raw[at + 1], '[') << at;
    } else if (c < 32) {
      EXPECT_TRUE(c == '\r' || c == '\n') << at << ": " << int(c);
    }
  }
}

// In a locale without UTF-8 the terminal gets ASCII alone, one cell per byte.
TEST(ConsoleScreenTest, PlainLocaleShowsEveryByteAsOneAsciiCell) {
  PtyScreen screen = ConsoleRun(
      [] {
        ConsoleStart();
        PrintLine(AllBytes());
        ConsoleEnd();
      },
      25, 80, "C");
  for (int byte = 32; byte < 127; ++byte) {
    EXPECT_EQ(screen.CodePoint(1 + byte / 80, 1 + byte % 80), char32_t(byte)) << byte;
  }
  EXPECT_EQ(screen.Text(1, 1, 3), " ??");     // bytes 0 (a blank), 1 and 2
  EXPECT_EQ(screen.Text(3, 27, 1), "|");      // byte 186, ║
  EXPECT_EQ(screen.Text(3, 42, 5), "++++=");  // bytes 201-205, ╔ ╩ ╦ ╠ ═
  EXPECT_EQ(screen.CursorRow(), 5);
  for (size_t at = 0; at < screen.raw.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(screen.raw[at]);
    EXPECT_LT(c, 0x80) << at;
    if (c < 32) {
      EXPECT_TRUE(c == '\r' || c == '\n' || c == '\x1b') << at << ": " << int(c);
    }
  }
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The key wait counts only a key pressed after the prompt, does not echo it,
// and leaves the terminal in its own mode again.
TEST(ConsoleScreenTest, WaitForKeyTakesOneKeyTypedAfterThePrompt) {
  PtyOptions options;
  options.keys = {{"ready", "x", 0}, {"Hit any key", "k", 600}};
  PtyScreen screen = RunOnPty(options, [] {
    ConsoleStart();
    PrintLine("ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time to type ahead
    SetCursor(3, 1);
    Print("Hit any key");
    auto start = std::chrono::steady_clock::now();
    WaitForKey();
    bool waited = MillisecondsSince(start) >= 500;
    PrintLine("");
    struct termios mode;
    tcgetattr(STDIN_FILENO, &mode);
    bool restored = (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
    PrintLine(waited ? "waited" : "did not wait");
    PrintLine(restored ? "restored" : "not restored");
    ConsoleEnd();
  });
  EXPECT_FALSE(screen.timedOut);
  EXPECT_EQ(screen.Row(3), "Hit any key");
  EXPECT_EQ(screen.Row(4), "waited");
  EXPECT_EQ(screen.Row(5), "restored");
}
