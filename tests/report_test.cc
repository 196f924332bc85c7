// Where the fatal report goes and whether it waits for a key: standard output
// redirected, standard input redirected, and both on the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/output.h"
#include "tests/support/pty_screen.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kRequest = "C:\\FILES\\A.ZIP";
const std::string kList = "A.ZIP        [1] x\r\n";
const char kPrompt[] = "Hit any key to return to system";
constexpr int kRunMs = 10000;  // a run on the terminal that lasts longer is killed

// A board whose rewrite stops at once: FILES.$$$ is left over from an earlier run.
void PutStoppedRewrite(const Board& board) {
  board.PutList("FILES", kList);
  board.Put("FILES/FILES.$$$", kList);
  board.PutLog({kRequest});
}

std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Standard input is the terminal, standard output is appended to a file that
// holds earlier output: the report follows the run's other output there, and
// the run neither prompts nor waits.
TEST(Report, RedirectedOutputGetsTheReportAfterTheRunsOutput) {
  Board board;
  PutStoppedRewrite(board);
  const std::string earlier = "C:\\>TALLYMAN C:\\FD\\FD.LOG >> RUN.TXT\r\n";
  board.Put("RUN.TXT", earlier);
  const std::string outPath = board.Host("RUN.TXT");
  PtyScreen screen = RunOnPty(board.OnTerminal(kRunMs), [&] {
    int out = open(outPath.c_str(), O_WRONLY | O_APPEND);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    close(out);
    std::vector<std::string> args = {TALLYMAN_BIN, "C:\\FD\\FD.LOG"};
    execv(TALLYMAN_BIN, Argv(args).data());
    _exit(127);
  });
  EXPECT_FALSE(screen.timedOut) << "the run waited for a key";
  EXPECT_EQ(screen.status, 2);
  // Only the Linux-style line goes to the terminal, standard error.
  EXPECT_EQ(screen.raw, "tallyman: rename C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                            "): File already exists (FILES.$$$ is there) (log line 1)\r\n");
  EXPECT_EQ(MaskAddresses(board.Get("RUN.TXT")),
            earlier + SignOnBox() + Echo(kRequest) + Report("File already exists"));
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), kList);
}

// Standard input from the null device, output on the terminal: the report is
// on the screen under the echo line, and the run ends without a prompt. The
// line for standard error follows once the screen is put back.
TEST(Report, RedirectedInputShowsTheReportWithoutAPrompt) {
  Board board;
  PutStoppedRewrite(board);
  PtyOptions options = board.OnTerminal(kRunMs);
  options.stdinFromNull = true;
  PtyScreen screen = RunOnPty(options);
  EXPECT_FALSE(screen.timedOut) << "the run waited for a key";
  EXPECT_EQ(screen.status, 2);
  EXPECT_EQ(screen.Row(9), "FrontDoor 1.99b C:\\FILES\\A.ZIP");
  EXPECT_EQ(screen.Row(10), "");
  EXPECT_EQ(MaskAddresses(screen.Row(11)), ReportLine("File already exists"));
  EXPECT_EQ(screen.Screen().find(kPrompt), std::string::npos);
  ASSERT_GT(screen.CursorRow(), 12);
  EXPECT_EQ(screen.WrappedRows(12, screen.CursorRow() - 1),
            "tallyman: rename C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                "): File already exists (FILES.$$$ is there) (log line 1)");
  EXPECT_EQ(screen.CursorColumn(), 1);
}

// Both on the terminal, and the drive goes away while the old list is read
// (held up for a while first) and its lines wait in the new list's buffer,
// so that closing the new list fails as well.
// Both reports show, then the prompt once; a key typed while the run worked
// does not end the wait, one typed after the prompt does.
TEST(Report, OnTheTerminalTheRunWaitsForAKeyAfterTheLastReport) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  Board board;
  // A NUL, which the reading rules drop, sends the copy line by line: the
  // lines are held in the new list's buffer. The reads: the first block,
  // then the lines one by one from the start, and the end.
  const std::string list = std::string("A.ZIP        [1] \0x\r\n", 21);
  board.PutList("FILES", list);
  board.PutLog({kRequest});
  const std::vector<std::string> argv =
      TracedArgv({"-P", board.Temp("FILES"), "-P", board.List("FILES"), "-e", "trace=read,write",
                  "-e", "inject=read:error=ENOMEDIUM:when=3:delay_enter=800000", "-e",
                  "inject=write:error=ENOMEDIUM:when=1"},
                 {"C:\\FD\\FD.LOG"}, "");
  PtyOptions options = board.OnTerminal(kRunMs);
  options.env.push_back(kTracedRunEnv);
  const int afterPromptMs = 700;
  options.keys = {{"", "x", 300}, {kPrompt, "k", afterPromptMs}};
  const auto start = std::chrono::steady_clock::now();
  PtyScreen screen = RunOnPty(options, [&] {
    execv(argv[0].c_str(), Argv(argv).data());
    _exit(127);
  });
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  EXPECT_FALSE(screen.timedOut) << screen.Screen();
  EXPECT_EQ(screen.status, 2);
  // The read is held up 800 ms and the key comes 700 ms after the prompt: a
  // run that took the early key would have ended some 600 ms sooner.
  EXPECT_GE(elapsed, 800 + afterPromptMs - 100) << "the key typed before the prompt ended the wait";

  std::vector<std::string> rows;
  for (int row = 9; row <= 16; ++row) rows.push_back(screen.Row(row));
  EXPECT_EQ(rows[0], "FrontDoor 1.99b C:\\FILES\\A.ZIP");
  // The terminal itself echoes the key typed while the run works, where the
  // cursor stood; the report's empty line does not blank it.
  EXPECT_TRUE(rows[1] == "" || rows[1] == "x") << rows[1];
  EXPECT_EQ(MaskAddresses(rows[2]), ReportLine("Disk not ready"));
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(MaskAddresses(rows[4]), ReportLine("Disk not ready"));
  EXPECT_EQ(rows[5], "");
  EXPECT_EQ(rows[6], kPrompt);
  EXPECT_EQ(screen.Screen().find(kPrompt), screen.Screen().rfind(kPrompt)) << "one prompt";
  // After the key, the lines for standard error of both reports.
  const int lastRow = screen.CursorRow() - 1;
  EXPECT_EQ(screen.Row(lastRow), "tallyman: close: Disk not ready (No medium found) (log line 1)");
  EXPECT_EQ(screen.WrappedRows(16, lastRow - 1),
            "tallyman: read C:\\FILES\\FILES.$$$ (" + board.Temp("FILES") +
                "): Disk not ready (No medium found) (log line 1)");
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(board.Get("FILES/FILES.$$$"), list);
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), "");
}

}  // namespace
