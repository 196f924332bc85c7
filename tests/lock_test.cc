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

// `flock -x DIR sleep SECONDS` as the board user (nobody, when the test is
// root), started once it holds the lock. Its sleep holds the lock too: the
// test ends them both with EndOutsider.
pid_t LockAsOutsider(const std::string& dir, int seconds) {
  ChildSetup setup;
  setup.env = {{"PATH", "/usr/bin:/bin"}};
  if (geteuid() == 0) setup.user = kNobody;
  setup.ownGroup = true;
  const pid_t holder = Launch(setup, {"flock", "-x", dir, "sleep", std::to_string(seconds)});
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 1000 && flock(fd, LOCK_EX | LOCK_NB) == 0; ++i) {
    flock(fd, LOCK_UN);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd);
  return holder;
}

void EndOutsider(pid_t holder) {
  kill(-holder, SIGKILL);
  WaitFor(holder);
}

struct ThreeRuns {
  ProgramRun tallyman, check, top;
};

// tallyman and tallyman-check on the board's log and tallyman-top on the
// whole board, all three at once.
ThreeRuns RunAllAtOnce(const Board& board) {
  const std::pair<std::string, std::string> drive = {"TALLYMAN_DRIVE_C", board.root.path()};
  auto start = [&](std::vector<std::string> argv, ProgramRun& run) {
    return std::thread([&run, argv, drive] {
      ProgramOptions options;
      options.argv = argv;
      options.env = {drive};
      options.timeoutSeconds = 120;
      run = RunProgram(options);
    });
  };
  ThreeRuns runs;
  std::thread threads[] = {start({TALLYMAN_BIN, "C:\\FD\\FD.LOG"}, runs.tallyman),
                           start({TALLYMAN_CHECK_BIN, "C:\\FD\\FD.LOG"}, runs.check),
                           start({TALLYMAN_TOP_BIN, board.root.path()}, runs.top)};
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
  const ThreeRuns runs = RunAllAtOnce(board);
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
}

// A lock held a few seconds: each program says it waits, then goes on as
// if there had been none.
TEST(Lock, AWaitOfSomeSecondsIsToldAndThenTheWorkGoesOn) {
  Board board;
  PutBoard(board);
  const std::string area = board.Host("FILES");
  const pid_t holder = LockAsOutsider(area, 5);
  const ThreeRuns runs = RunAllAtOnce(board);
  EndOutsider(holder);

  EXPECT_EQ(runs.tallyman.status, 0) << runs.tallyman.out;
  EXPECT_EQ(runs.tallyman.err, WaitNotice("tallyman", "C:\\FILES\\ (" + area + ")", holder));
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CleanRewrite(kList, "A.ZIP"));
  EXPECT_EQ(runs.check.err, WaitNotice("tallyman-check", area, holder));
  EXPECT_NE(runs.check.out.find("would count: line 1 of " + area + "/FILES.BBS"), std::string::npos)
      << runs.check.out;
  EXPECT_EQ(runs.top.status, 0) << runs.top.err;
  EXPECT_EQ(runs.top.err, WaitNotice("tallyman-top", area, holder));
  EXPECT_NE(runs.top.out.find("B.ZIP"), std::string::npos) << runs.top.out;
  EXPECT_NE(runs.top.out.find("DOOM.ZIP"), std::string::npos) << runs.top.out;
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
  for (int i = 0; i < kRequestsPerRun; ++i) requests.push_back(checked[i % kAreas]);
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
