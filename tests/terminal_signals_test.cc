// Signals that end or suspend a run on the terminal: SIGTERM, SIGHUP and
// Ctrl-Z (SIGTSTP) leave the terminal as a shell needs it (auto-wrap on, the
// whole screen scrolling, echo on), the run ends or stops by that signal, and
// a suspended run continues on a screen set up as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/pty_screen.h"
#include "tests/support/run_tool.h"

namespace {

constexpr int kRequests = 1500;
const std::string kRequest = "C:\\FILES\\A.ZIP";
const std::string kEcho = "FrontDoor 1.99b " + kRequest;
const char kPrompt[] = "Hit any key to return to system";
constexpr int kRunMs = 30000;  // a run on the terminal that lasts longer is killed

std::string CountedList(int count) {
  return "-- Utilities --\r\nA.ZIP        [" + std::to_string(count) +
         "] the tool\r\nB.ZIP        [5] other\r\n";
}

// A run long enough to be caught in the middle.
void PutLongRun(const Board& board) {
  board.PutList("FILES", CountedList(0));
  board.PutLog(std::vector<std::string>(kRequests, kRequest));
}

// A run that stops at once with the fatal report: FILES.$$$ is left over.
void PutStoppedRewrite(const Board& board) {
  board.PutList("FILES", CountedList(0));
  board.Put("FILES/FILES.$$$", CountedList(0));
  board.PutLog({kRequest});
}

void ExpectOwnMode(const struct termios& mode, const std::string& when) {
  EXPECT_TRUE(mode.c_lflag & ECHO) << "echo is off " << when;
  EXPECT_TRUE(mode.c_lflag & ICANON) << "line input is off " << when;
}

// The terminal as the first `rawSize` bytes of the run left it, probed as a
// shell would use it: text takes the terminal's own colours, wraps at the
// right edge, and a line feed on the last row scrolls the whole screen, row
// 25 included.
void ExpectPutBack(const PtyScreen& run, size_t rawSize) {
  PtyScreen screen = run.ScreenAt(rawSize);
  screen.Feed("\x1b[5;78Habcde");
  EXPECT_EQ(screen.Foreground(5, 78), -1) << "the run's colours stay";
  EXPECT_EQ(screen.Background(5, 78), -1) << "the run's colours stay";
  screen.Feed("\x1b[2J\x1b[5;78Habcde");
  EXPECT_EQ(screen.Text(5, 78, 3), "abc");
  EXPECT_EQ(screen.Row(6), "de") << "auto-wrap is off";
  screen.Feed("\x1b[2;1Htop\x1b[25;1H\n");
  EXPECT_EQ(screen.Row(1), "top") << "the scroll region leaves row 25 out";
}

// The list as a kill leaves it: counted some number of times, or whole under
// FILES.$$$ beside a new list cut short.
void ExpectListAsAKillLeavesIt(const Board& board) {
  if (!board.Has("FILES/FILES.$$$")) {
    const std::string list = board.Get("FILES/FILES.BBS");
    bool counted = false;
    for (int count = 0; count <= kRequests && !counted; ++count)
      counted = list == CountedList(count);
    EXPECT_TRUE(counted) << list;
    return;
  }
  const std::string old = board.Get("FILES/FILES.$$$");
  int count = 0;
  while (count < kRequests && old != CountedList(count)) ++count;
  ASSERT_EQ(old, CountedList(count)) << "FILES.$$$ is not a whole list";
  if (board.Has("FILES/FILES.BBS")) {
    const std::string started = board.Get("FILES/FILES.BBS");
    EXPECT_EQ(started, CountedList(count + 1).substr(0, started.size()));
  }
}

// The run on the terminal, `signal` sent once the screen shows `after` and
// `delayMs` have passed.
PtyScreen RunSignalled(const Board& board, const std::string& after, int delayMs, int signal) {
  PtyOptions options = board.OnTerminal(kRunMs);
  options.keys = {{after, "", delayMs, signal}};
  return RunOnPty(options);
}

// The run ended by that signal, the one key it was sent by gone out.
testing::AssertionResult EndedBy(const PtyScreen& screen, int signal) {
  if (screen.timedOut) return testing::AssertionFailure() << "no end:\n" << screen.Screen();
  if (screen.signal != signal) {
    return testing::AssertionFailure()
           << "ended by signal " << screen.signal << ", status " << screen.status;
  }
  if (screen.atKeys.size() != 1) {
    return testing::AssertionFailure() << screen.atKeys.size() << " keys went out";
  }
  return testing::AssertionSuccess();
}

class EndSignalTest : public testing::TestWithParam<int> {};

TEST_P(EndSignalTest, PutsTheTerminalBackAndEndsByTheSignal) {
  const int signal = GetParam();
  Board board;
  PutLongRun(board);
  PtyScreen screen = RunSignalled(board, kEcho, 0, signal);
  ASSERT_TRUE(EndedBy(screen, signal));
  EXPECT_GT(screen.raw.size(), screen.atKeys[0].rawSize) << "nothing written after the signal";

  ExpectPutBack(screen, screen.raw.size());
  ExpectOwnMode(screen.modeAfter, "after the run");
  // The cursor stays under the last echo line.
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.Row(screen.CursorRow() - 1), kEcho);
  EXPECT_EQ(screen.Row(25), "");
  ExpectListAsAKillLeavesIt(board);
}

// Standing in the key wait of the fatal report, where echo and line input are off.
TEST_P(EndSignalTest, DuringTheKeyWaitPutsEchoBack) {
  const int signal = GetParam();
  Board board;
  PutStoppedRewrite(board);
  PtyScreen screen = RunSignalled(board, kPrompt, 500, signal);
  ASSERT_TRUE(EndedBy(screen, signal));
  EXPECT_FALSE(screen.atKeys[0].mode.c_lflag & ECHO) << "the signal came before the wait";

  ExpectOwnMode(screen.modeAfter, "after the run");
  ExpectPutBack(screen, screen.raw.size());
  EXPECT_EQ(screen.Row(screen.CursorRow()), kPrompt);
  EXPECT_EQ(screen.CursorColumn(), static_cast<int>(sizeof kPrompt));
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CountedList(0));
  EXPECT_EQ(board.Get("FILES/FILES.$$$"), CountedList(0));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalTest, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& test) {
                           return std::string(sigabbrev_np(test.param));
                         });

// Ctrl-Z typed in the middle of the run, fg a little later: while stopped the
// terminal is the shell's; continued, the run sets it up again and ends as
// an undisturbed run does, every request counted.
TEST(TerminalSignals, SuspendedRunContinuesOnTheScreenSetUpAgain) {
  Board undisturbedBoard;
  PutLongRun(undisturbedBoard);
  PtyScreen undisturbed = RunOnPty(undisturbedBoard.OnTerminal(kRunMs));
  ASSERT_EQ(undisturbed.status, 0);

  Board board;
  PutLongRun(board);
  PtyOptions options = board.OnTerminal(kRunMs);
  options.asJob = true;
  options.keys = {{kEcho, "\x1a", 0}, {"", "", 300, SIGCONT}};
  PtyScreen screen = RunOnPty(options);
  ASSERT_FALSE(screen.timedOut) << screen.Screen();
  EXPECT_EQ(screen.status, 0);
  EXPECT_EQ(screen.signal, 0);
  ASSERT_EQ(screen.atKeys.size(), 2u);
  EXPECT_EQ(screen.atKeys[1].jobState, 'T') << "the run did not stop";

  // While stopped.
  ExpectPutBack(screen, screen.atKeys[1].rawSize);
  ExpectOwnMode(screen.atKeys[1].mode, "while stopped");
  // Continued.
  const std::string afterContinue = screen.raw.substr(screen.atKeys[1].rawSize);
  EXPECT_EQ(afterContinue.rfind("\x1b[1;24r\x1b[?7l", 0), 0u) << "not set up again at once";
  EXPECT_NE(afterContinue.find(kRequest), std::string::npos) << "the run ended before the stop";
  EXPECT_EQ(screen.Screen(), undisturbed.Screen());
  EXPECT_EQ(screen.CursorRow(), undisturbed.CursorRow());
  EXPECT_EQ(screen.CursorColumn(), undisturbed.CursorColumn());
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CountedList(kRequests));
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
}

// Suspended in the key wait: while stopped echo and line input are on;
// continued, the wait takes its one-key mode again and a key ends it.
TEST(TerminalSignals, SuspendedKeyWaitTakesItsModeAgain) {
  Board board;
  PutStoppedRewrite(board);
  PtyOptions options = board.OnTerminal(kRunMs);
  options.asJob = true;
  options.keys = {{kPrompt, "", 500, SIGTSTP}, {"", "", 300, SIGCONT}, {"", "k", 300}};
  PtyScreen screen = RunOnPty(options);
  ASSERT_FALSE(screen.timedOut) << screen.Screen();
  EXPECT_EQ(screen.status, 2);
  ASSERT_EQ(screen.atKeys.size(), 3u);
  EXPECT_EQ(screen.atKeys[1].jobState, 'T') << "the run did not stop";
  ExpectOwnMode(screen.atKeys[1].mode, "while stopped");
  ExpectPutBack(screen, screen.atKeys[1].rawSize);
  EXPECT_FALSE(screen.atKeys[2].mode.c_lflag & ECHO) << "the key wait's mode is not back";
  EXPECT_FALSE(screen.atKeys[2].mode.c_lflag & ICANON) << "the key wait's mode is not back";

  ExpectOwnMode(screen.modeAfter, "after the run");
  // The prompt's row, above the empty line and the line for standard error.
  int promptRow = screen.CursorRow();
  while (promptRow > 1 && screen.Row(promptRow).rfind("Hit", 0) != 0) --promptRow;
  EXPECT_EQ(screen.Row(promptRow), kPrompt) << "the key was echoed";
  EXPECT_EQ(screen.CursorColumn(), 1);
}

// Under nohup the hangup stays ignored and the run goes to its end.
TEST(TerminalSignals, AnInheritedIgnoredHangupStaysIgnored) {
  Board board;
  PutLongRun(board);
  PtyOptions options = board.OnTerminal(kRunMs);
  options.keys = {{kEcho, "", 0, SIGHUP}};
  PtyScreen screen = RunOnPty(options, [] {
    signal(SIGHUP, SIG_IGN);
    const char* argv[] = {TALLYMAN_BIN, "C:\\FD\\FD.LOG", nullptr};
    execv(TALLYMAN_BIN, const_cast<char**>(argv));
    _exit(127);
  });
  ASSERT_FALSE(screen.timedOut);
  EXPECT_EQ(screen.status, 0);
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CountedList(kRequests));
}

}  // namespace
