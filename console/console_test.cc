#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/error_line_cases.h"
#include "tests/support/launch.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs `operations` in a child process whose standard output is `target`, from
// ConsoleStart to ConsoleEnd, and gives the child's exit status.
int RunWithStdout(int target, const std::function<void()>& operations) {
  ConsoleFlush();  // nothing this process holds may go out in the child
  ChildSetup setup;
  setup.out = target;
  return WaitFor(LaunchBody(setup, [&] {
    ConsoleStart();
    operations();
    ConsoleEnd();
    return 0;
  }));
}

// What the operations write when standard output is a file.
std::string RedirectedOutput(const std::function<void()>& operations) {
  TempDir dir;
  const std::string path = dir / "out";
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(file, 0);
  EXPECT_EQ(RunWithStdout(file, operations), 0);
  close(file);
  return ReadFileBytes(path);
}

struct Piece {
  bool line;  // PrintLine rather than Print
  std::string text;
};

void PrintPieces(const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces) {
    if (piece.line) {
      PrintLine(piece.text);
    } else {
      Print(piece.text);
    }
  }
}

std::vector<Piece> ErrorLine(const std::string& name) {
  return {{false, "ERROR: logfile "}, {false, name}, {true, " not found! ..."}};
}

}  // namespace

// Colours, cursor positions and clearing leave no trace; control bytes of a
// text go out as they are; every line end is CR LF.
TEST(RedirectedConsoleTest, WritesOnlyTheTextsAndCrLf) {
  std::string out = RedirectedOutput([] {
    ClearScreen();
    SetColours(15, 1);
    SetCursor(1, 4);
    PrintLine("\xC9\xCD\xBB");
    SetColours(15, 0);
    PrintLine("");
    SetCursor(20, 10);
    Print("A");
    Print("\x1b[2J\x07\x01");
    SetColours(4, 0);
    PrintLine("B");
  });
  EXPECT_EQ(out,
            "\xC9\xCD\xBB\r\n\r\nA\x1b[2J\x07\x01"
            "B\r\n");
}

struct FitCase {
  const char* what;
  std::vector<Piece> pieces;
  std::string expected;
};

void PrintTo(const FitCase& fit, std::ostream* out) { *out << fit.what; }

class RedirectedFitRuleTest : public testing::TestWithParam<FitCase> {};

TEST_P(RedirectedFitRuleTest, BreaksBeforeATextThatDoesNotFit) {
  EXPECT_EQ(RedirectedOutput([] { PrintPieces(GetParam().pieces); }), GetParam().expected)
      << GetParam().what;
}

const std::string k80(80, 'x'), k100(100, 'N');

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectedFitRuleTest,
    testing::Values(
        FitCase{
            "an empty text never breaks", {{false, k80}, {false, ""}, {true, ""}}, k80 + "\r\n"},
        FitCase{"at column 1 a long text goes on the line", {{true, k100}}, k100 + "\r\n"},
        FitCase{"the column counts from the last line end",
                {{true, std::string(70, 'a')}, {false, k80}, {true, ""}},
                std::string(70, 'a') + "\r\n" + k80 + "\r\n"},
        FitCase{"a piece of one character after a full line",
                {{false, k80}, {true, "y"}},
                k80 + "\r\ny\r\n"}),
    [](const testing::TestParamInfo<FitCase>& test) {
      std::string name = test.param.what;
      for (char& c : name) c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

class RedirectedErrorLineTest : public testing::TestWithParam<ErrorLineCase> {};

// The usage screen's error line, as the console writes it to a file.
TEST_P(RedirectedErrorLineTest, BreaksBeforeAPieceThatDoesNotFit) {
  std::string expected;
  for (const std::string& line : GetParam().lines) expected += line + "\r\n";
  EXPECT_EQ(RedirectedOutput([] { PrintPieces(ErrorLine(FitName(GetParam().nameLength))); }),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RedirectedErrorLineTest, testing::ValuesIn(ErrorLineCases()),
                         [](const testing::TestParamInfo<ErrorLineCase>& test) {
                           return "Name" + std::to_string(test.param.nameLength);
                         });

// Redirected output is buffered in large pieces; all of it is there at the end.
TEST(RedirectedConsoleTest, LongOutputArrivesComplete) {
  std::string line(79, 'L');
  std::string out = RedirectedOutput([&] {
    for (int i = 0; i < 5000; ++i) PrintLine(line);
  });
  ASSERT_EQ(out.size(), 5000u * 81u);
  EXPECT_EQ(out.substr(out.size() - 81), line + "\r\n");
}

// A full disk loses the text; the run goes on to its end.
TEST(RedirectedConsoleTest, FailedWritesAreIgnored) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int status = RunWithStdout(full, [] {
    for (int i = 0; i < 2000; ++i) PrintLine(std::string(100, 'F'));
    ConsoleFlush();
  });
  close(full);
  EXPECT_EQ(status, 0);
}
