// The lock of a list's directory: a run holds it exclusive while it rewrites
// the list, the companions hold it shared while they look. No outsider who
// locks a board directory can hold a run for ever, a fatal report waiting at
// its key prompt holds no lock, and the companions beside a run at work
// never see a rewrite half done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/log_lines.h"
#include "tests/support/output.h"
#include "tests/support/outsider_lock.h"
#include "tests/support/pty_screen.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRequest = "C:\\FILES\\A.ZIP";
const std::string kList = "A.ZIP        [1] the one\r\nB.ZIP        [5] another\r\n";
const std::string kGames = "DOOM.ZIP     [7] a game\r\n";

// A board of two areas, FILES and GAMES, that another user may enter.
void PutBoard(const Board& board) {
  board.PutList("FILES", kList);
  board.PutList("GAMES", kGames);
  board.PutLog({kRequest});
  chmod(board.root.path().c_str(), 0755);
}

struct AllRuns {
  ProgramRun tallyman, check, top, binkd;
};

// A binkd log of one session that sends `file` on request.
std::string BinkdLog(const std::string& file) {
  const std::string at = " 25 Dec 19:18:03 [100] ";
  return "+" + at + "incoming session with 127.0.0.1\n" + " " + at + "parse_response: add file `" +
         file + "' to queue\n" + "+" + at + "sent: " + file + " (9, 9.00 CPS, 2:5020/2@fidonet)\n" +
         "+" + at + "done (from 2:5020/2@fidonet, OK, S/R: 1/0 (9/0 bytes))\n";
}

// tallyman-binkd counting the board's files from `node`'s log and state.
std::vector<std::string> BinkdArgv(const Board& board, const TempDir& node) {
  return {TALLYMAN_BINKD_BIN,   "--areas",         board.root.path(), "--state",
          node / "binkd.state", node / "binkd.log"};
}

// tallyman and tallyman-check on the board's log, tallyman-top on the whole
// board and tallyman-binkd on a binkd log that sent the same request, all
// four at once.
AllRuns RunAllAtOnce(const Board& board, const TempDir& node) {
  WriteFileBytes(node / "binkd.log", BinkdLog(board.Host("FILES/A.ZIP")));
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TALLYMAN_DRIVE_C", board.root.path()}, {"TALLYMAN_DEFAULTS", node / "no-defaults"}};
  auto start = [&](std::vector<std::string> argv, ProgramRun& run) {
    return std::thread([&run, argv, env] {
      ProgramOptions options;
      options.argv = argv;
      options.env = env;
      options.timeoutSeconds = 120;
      run = RunProgram(options);
    });
  };
  AllRuns runs;
  std::thread threads[] = {start({TALLYMAN_BIN, "C:\\FD\\FD.LOG"}, runs.tallyman),
                           start({TALLYMAN_CHECK_BIN, "C:\\FD\\FD.LOG"}, runs.check),
                           start({TALLYMAN_TOP_BIN, board.root.path()}, runs.top),
                           start(BinkdArgv(board, node), runs.binkd)};
  for (std::thread& thread : threads) thread.join();
  return runs;
}

// tallyman's line names the log line of the request too.
std::string WaitNotice(const std::string& program, const std::string& shown, pid_t holder) {
  return program + ": lock " + shown + ": the directory is locked by process " +
         std::to_string(holder) + "; waiting up to 60 seconds" +
         (program == "tallyman" ? " (log line 1)" : "") + "\n";
}

// The lock stays held: each program says so after two seconds and gives up
// after sixty, and nothing is lost. tallyman ends with its report, the check
// predicts that end, and the bulletin is made from the other area.
TEST(Lock, AnOutsidersLockEndsEveryWaitAfterSixtySecondsAndNothingIsLost) {
  Board board;
  PutBoard(board);
  const std::string area = board.Host("FILES");
  const pid_t holder = LockAsOutsider(area, 300);
  const Clock::time_point start = Clock::now();
  TempDir node;
  const AllRuns runs = RunAllAtOnce(board, node);
  const auto waited = Clock::now() - start;
  EndOutsider(holder);

  EXPECT_GE(waited, std::chrono::seconds(60));
  const std::string stillLocked =
      "the directory is still locked by process " + std::to_string(holder) + " after 60 seconds";
  EXPECT_FALSE(runs.tallyman.timedOut);
  EXPECT_EQ(runs.tallyman.status, 2);
  EXPECT_EQ(MaskAddresses(runs.tallyman.out),
            SignOnBox() + Echo(kRequest) + Report("Permission denied"));
  EXPECT_NE(runs.tallyman.out.find("at address 1A2F:01F0"), std::string::npos);
  EXPECT_EQ(runs.tallyman.err, WaitNotice("tallyman", "C:\\FILES\\ (" + area + ")", holder) +
                                   "tallyman: lock C:\\FILES\\ (" + area +
                                   "): Permission denied (" + stillLocked + ") (log line 1)\n");
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), kList);
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));

  EXPECT_EQ(runs.check.status, 2) << runs.check.err;
  EXPECT_EQ(runs.check.out,
            "1  " + kRequest + "  would stop the run: " + area + ": " + stillLocked +
                ": tallyman waits no longer and stops the run (Permission denied)\n"
                "1 request: 0 would count, 1 would not; the run would stop at log line 1\n");
  EXPECT_EQ(runs.check.err, WaitNotice("tallyman-check", area, holder));

  EXPECT_EQ(runs.top.status, 1) << runs.top.err;
  EXPECT_NE(runs.top.out.find("DOOM.ZIP"), std::string::npos) << runs.top.out;
  EXPECT_EQ(runs.top.out.find("A.ZIP"), std::string::npos) << runs.top.out;
  EXPECT_EQ(runs.top.err, WaitNotice("tallyman-top", area, holder) + "tallyman-top: " + area +
                              ": " + stillLocked + " (left out of the bulletin)\n");

  // tallyman-binkd keeps the count owed, and the next run makes it.
  const std::string owed =
      area + "/A.ZIP  2:5020/2@fidonet  owed: " + stillLocked + "; the next run tries again";
  EXPECT_EQ(runs.binkd.status, 1) << runs.binkd.err;
  EXPECT_EQ(runs.binkd.out, owed + "\n0 counted, 1 owed, 0 not counted\n");
  EXPECT_EQ(runs.binkd.err,
            WaitNotice("tallyman-binkd", area, holder) + "tallyman-binkd: " + owed + "\n");
  ProgramOptions again;
  again.argv = BinkdArgv(board, node);
  again.env = {{"TALLYMAN_DEFAULTS", node / "no-defaults"}};
  const ProgramRun next = RunProgram(again);
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CleanRewrite(kList, "A.ZIP"));
}

// A lock held a few seconds: each program says it waits, then goes on as
// if there had been none.
TEST(Lock, AWaitOfSomeSecondsIsToldAndThenTheWorkGoesOn) {
  Board board;
  PutBoard(board);
  const std::string area = board.Host("FILES");
  const pid_t holder = LockAsOutsider(area, 5);
  TempDir node;
  const AllRuns runs = RunAllAtOnce(board, node);
  EndOutsider(holder);

  EXPECT_EQ(runs.tallyman.status, 0) << runs.tallyman.out;
  EXPECT_EQ(runs.tallyman.err, WaitNotice("tallyman", "C:\\FILES\\ (" + area + ")", holder));
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CleanRewrite(kList, "A.ZIP", 2)) << "tallyman-binkd too";
  EXPECT_EQ(runs.check.err, WaitNotice("tallyman-check", area, holder));
  EXPECT_NE(runs.check.out.find("would count: line 1 of " + area + "/FILES.BBS"), std::string::npos)
      << runs.check.out;
  EXPECT_EQ(runs.top.status, 0) << runs.top.err;
  EXPECT_EQ(runs.top.err, WaitNotice("tallyman-top", area, holder));
  EXPECT_NE(runs.top.out.find("B.ZIP"), std::string::npos) << runs.top.out;
  EXPECT_NE(runs.top.out.find("DOOM.ZIP"), std::string::npos) << runs.top.out;
  EXPECT_EQ(runs.binkd.status, 0) << runs.binkd.out;
  EXPECT_EQ(runs.binkd.err, WaitNotice("tallyman-binkd", area, holder));
}

// A run whose report waits at its key prompt on the terminal: a second run
// in the same directory goes ahead at once, once the operator has removed
// the FILES.$$$ that stopped the first.
TEST(Lock, AReportWaitingAtItsKeyPromptHoldsNoLock) {
  Board board;
  board.PutList("FILES", kList);
  board.Put("FILES/FILES.$$$", kList);
  board.PutLog({kRequest});
  ProgramRun second;
  PtyOptions options = board.OnTerminal(60000);
  auto runBeside = [&] {
    unlink(board.Temp("FILES").c_str());
    ProgramOptions beside;
    beside.argv = {TALLYMAN_BIN, "C:\\FD\\FD.LOG"};
    beside.env = {{"TALLYMAN_DRIVE_C", board.root.path()}};
    beside.timeoutSeconds = 30;
    second = RunProgram(beside);
  };
  // The key goes some time after the prompt: one typed at once is taken for typed ahead.
  const std::string prompt = "Hit any key to return to system";
  options.keys = {{prompt, "", 0, 0, runBeside}, {prompt, "k", 700}};
  PtyScreen screen = RunOnPty(options);

  EXPECT_EQ(screen.status, 2);
  EXPECT_NE(screen.Screen().find("File already exists"), std::string::npos) << screen.Screen();
  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.err, "") << "the second run waited for the lock";
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CleanRewrite(kList, "A.ZIP"));
}

// A long run of thousands of requests over a few areas, and beside it 300
// runs of each companion: each check finds every list whole and alone, and
// each bulletin has every area.
TEST(Lock, CompanionsBesideALongRunNeverSeeAHalfDoneRewrite) {
  constexpr int kAreas = 4, kRequestsPerRun = 4000, kCompanionRuns = 300;
  Board board;
  std::string list;
  for (int i = 0; i < 200; ++i) list += "F" + std::to_string(i) + ".ZIP       [0] a file\r\n";
  std::vector<std::string> requests, checked;
  for (int area = 0; area < kAreas; ++area) {
    const std::string name = "AREA" + std::to_string(area);
    board.PutList(name, "TOP" + std::to_string(area) + ".ZIP     [1] the one\r\n" + list);
    checked.push_back("C:\\" + name + "\\TOP" + std::to_string(area) + ".ZIP");
  }
  for (int i = 0; i < kRequestsPerRun; ++i)
    requests.push_back(checked[static_cast<size_t>(i % kAreas)]);
  board.PutLog(requests);
  board.Put("FD/CHECK.LOG", LogOf(checked));

  std::atomic<bool> companionsDone = false;
  int tallymanRuns = 0;
  std::vector<std::string> runFailures;
  std::thread tallyman([&] {
    // Runs again as long as the companions run, so that each meets one at work.
    while (!companionsDone) {
      ToolRun run = RunTool(board.Options());
      if (run.status != 0) runFailures.push_back(run.out + run.err);
      ++tallymanRuns;
    }
  });
  std::vector<std::string> wrongChecks, wrongBulletins;
  std::thread checks([&] {
    ToolOptions options = board.Options(TALLYMAN_CHECK_BIN);
    options.args = {"C:\\FD\\CHECK.LOG"};
    for (int i = 0; i < kCompanionRuns; ++i) {
      ToolRun run = RunTool(options);
      const bool allCount =
          run.out.find("4 requests: 4 would count, 0 would not") != std::string::npos;
      if (run.status != 0 || !allCount || !run.err.empty()) {
        wrongChecks.push_back(run.out + run.err);
      }
    }
  });
  std::thread tops([&] {
    ToolOptions options = board.Options(TALLYMAN_TOP_BIN);
    options.args = {board.root.path()};
    for (int i = 0; i < kCompanionRuns; ++i) {
      ToolRun run = RunTool(options);
      bool everyArea = true;
      for (int area = 0; area < kAreas; ++area) {
        everyArea &= run.out.find("TOP" + std::to_string(area) + ".ZIP") != std::string::npos;
      }
      if (run.status != 0 || !everyArea || !run.err.empty()) {
        wrongBulletins.push_back(run.out + run.err);
      }
    }
  });
  checks.join();
  tops.join();
  companionsDone = true;
  tallyman.join();

  EXPECT_TRUE(runFailures.empty()) << runFailures.front();
  EXPECT_EQ(wrongChecks.size(), 0u) << wrongChecks.front();
  EXPECT_EQ(wrongBulletins.size(), 0u) << wrongBulletins.front();
  for (int area = 0; area < kAreas; ++area) {
    const std::string name = "AREA" + std::to_string(area);
    const std::string after = board.Get(name + "/FILES.BBS");
    EXPECT_EQ(after.substr(0, after.find('\n') + 1),
              "TOP" + std::to_string(area) + ".ZIP     [" +
                  std::to_string(1 + tallymanRuns * kRequestsPerRun / kAreas) + "] the one\r\n")
        << name;
  }
}

}  // namespace
