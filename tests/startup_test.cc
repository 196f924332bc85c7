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

// The box as the board's operators know it, built here from its parts.
std::string ExpectedBox() {
  auto framed = [](char left, const std::string& inner, char right) {
    std::string padded = inner + std::string(68 - inner.size(), ' ');
    return std::string(" ") + left + padded + right + " " + kCrLf;
  };
  const std::string rule(68, '\xCD');
  std::string box =
      framed('\xC9', rule, '\xBB') + framed('\xBA', "", '\xBA') +
      framed('\xBA', "      TALLYMAN Downloadtallier Version 1.06. Adapts FILES.BBS", '\xBA') +
      framed('\xBA', "", '\xBA');
  // Row 5 holds the credit line: three blanks and at most 65 characters.
  return box;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find(kCrLf, start)) != std::string::npos; start = end + 2) {
    lines.push_back(out.substr(start, end - start));
  }
  if (start != out.size()) lines.push_back(out.substr(start) + "<no line end>");
  return lines;
}

TEST(Startup, AnEmptyTailShowsTheBoxAndTheUsageScreen) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"   "}}) {
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 20u) << run.out;
    EXPECT_EQ(run.out.substr(0, ExpectedBox().size()), ExpectedBox());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[i].size(), 72u) << i;
    EXPECT_EQ(lines[4].substr(0, 5), " \xBA   ");
    EXPECT_EQ(lines[6], " \xC8" + std::string(68, '\xCD') + "\xBC ");
    EXPECT_EQ(lines[7], "");
    const std::vector<std::string> usage = {
        "TALLYMAN Updates your FILES.BBS-counter with all Requested files too.",
        "",
        "Usage: TALLYMAN d:\\path\\logfile.ext",
        "",
        "       This version of TALLYMAN has been written for use on OPUS-Style",
        "       FILES.BBS and the logfile from the FrontDoor-mailer.",
        "",
        "       A version for other mailers and/or FILES.BBS structures will",
        "       be released in the near future. So stay tuned ...",
        ""};
    for (size_t i = 0; i < usage.size(); ++i) EXPECT_EQ(lines[8 + i], usage[i]);
    for (int i = 18; i < 20; ++i) {
      EXPECT_EQ(lines[i].substr(0, 7), "       ");
      EXPECT_LE(lines[i].size(), 80u);
    }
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
