// Start-up end to end: the sign-on box, the usage screen, the error line and
// the fatal report, with standard output redirected.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/error_line_cases.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kCrLf = "\r\n";

// The whole output, byte for byte: the box in code page 437, its empty line,
// and the twelve usage lines, each ended by CR LF.
TEST(Startup, AnEmptyTailShowsTheBoxAndTheUsageScreen) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"   "}}) {
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, SignOnBox() + UsageScreen());
  }
}

TEST(Startup, TheLogNameIsTheFirstWordInCapitals) {
  ToolRun run = RunTool({"   c:\\fd\\fd.log", "old"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, SignOnBox() + UsageScreen() + NotFoundLine("C:\\FD\\FD.LOG"));

  Board board;
  board.Put("fd/fd.log", "+ nothing sent\r\n");
  ToolOptions options = board.Options();
  options.args = {"   c:\\fd\\fd.log", "old"};
  run = RunTool(options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, SignOnBox());
}

TEST(Startup, WordsThatLookLikeOptionsAreLogPaths) {
  for (const char* word : {"-h", "/?", "--help"}) {
    ToolRun run = RunTool({word});
    EXPECT_EQ(run.status, 1);
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(run.out, SignOnBox() + UsageScreen() + NotFoundLine(upper)) << word;
  }
}

TEST(Startup, FitRuleOfTheErrorLine) {
  for (const ErrorLineCase& c : ErrorLineCases()) {
    std::string line;
    for (const std::string& part : c.lines) line += part + kCrLf;
    ToolRun run = RunTool({FitName(c.nameLength)});
    EXPECT_EQ(run.out, SignOnBox() + UsageScreen() + kCrLf + line) << c.nameLength;
  }
}

TEST(Startup, FailedOpensOfTheLogAreFatal) {
  // Drive C is root/board; beside it lies a file that a path climbing above
  // the drive's root would reach. The probe stays at the root and finds the
  // drive's own, and the open refuses the name.
  TempDir root;
  const std::string drive = root / "board";
  WriteFileBytes(drive + "/fd/fd.log", "+ x\r\n");
  mkdir((drive + "/fd/old.log").c_str(), 0755);
  WriteFileBytes(root / "ETC/PASSWD", "outside\r\n");
  WriteFileBytes(drive + "/ETC/PASSWD", "inside\r\n");
  struct Case {
    std::string tail, message;
  };
  const std::vector<Case> cases = {
      {"C:\\FD\\OLD.LOG", "Path/File access error"},
      {"C:\\FD\\*.LOG", "Bad file name"},
      {"C:\\FD\\F?.LOG", "Bad file name"},
      {"C:\\FD\\..\\..\\ETC\\PASSWD", "Bad file name"},
  };
  for (const auto& c : cases) {
    ToolOptions options;
    options.args = {c.tail};
    options.env = {{"TALLYMAN_DRIVE_C", drive}};
    ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, 2) << c.tail;
    // The location is four hex digits, a colon and four more, then CR LF, and nothing after.
    EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Report(c.message)) << c.tail;
  }
}

}  // namespace
