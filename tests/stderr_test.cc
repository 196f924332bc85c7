// What a cron job hears: a fatal report and the usage screen's error line are
// said once more, in one Linux-style line on standard error, naming the
// operation, the DOS path, its host path, the host's own words and the log
// line of the request it failed on. Standard output keeps its bytes, and the
// exit status stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
// The request on the log's third line, after lines the scan passes over.
const std::string kLog = "+ session start\r\n\r\n" + LogOf({kRequest});

TEST(StandardError, EachEndThatIsNoSuccessSaysWhyInOneLine) {
  struct Case {
    const char* name;
    void (*make)(const Board& board);
    std::vector<std::string> args;  // the log named, when not C:\FD\FD.LOG
    int status;
    std::string out;  // what standard output holds after the sign-on box, addresses masked
    std::string err;  // with "BOARD" for the board's host directory
  };
  const std::vector<Case> cases = {
      {"a left-over FILES.$$$",
       [](const Board& b) { b.Put("FILES/FILES.$$$", kList); },
       {},
       2,
       Echo(kRequest) + Report("File already exists"),
       "tallyman: rename C:\\FILES\\FILES.BBS (BOARD/FILES/FILES.BBS): File already exists "
       "(FILES.$$$ is there) (log line 3)\n"},
      {"a read-only old list",
       [](const Board& b) { chmod(b.List("FILES").c_str(), 0444); },
       {},
       2,
       Echo(kRequest) + Report("Path/File access error"),
       "tallyman: delete C:\\FILES\\FILES.$$$ (BOARD/FILES/FILES.$$$): Path/File access error "
       "(read-only: no write permission for its owner) (log line 3)\n"},
      {"a list that is a link",
       [](const Board& b) {
         b.Put("FILES/REAL.BBS", kList);
         unlink(b.List("FILES").c_str());
         symlink("REAL.BBS", b.List("FILES").c_str());
       },
       {},
       2,
       Echo(kRequest) + Report("Path/File access error"),
       "tallyman: check C:\\FILES\\FILES.BBS (BOARD/FILES/FILES.BBS): Path/File access error "
       "(not a file but a symbolic link) (log line 3)\n"},
      {"a log that is not there",
       [](const Board&) {},
       {"C:\\FD\\NOPE.LOG"},
       1,
       UsageScreen() + NotFoundLine("C:\\FD\\NOPE.LOG"),
       "tallyman: find C:\\FD\\NOPE.LOG (BOARD/FD/NOPE.LOG): logfile not found (no such file)\n"},
      {"a drive without its variable",
       [](const Board&) {},
       {"Q:\\FD\\FD.LOG"},
       1,
       UsageScreen() + NotFoundLine("Q:\\FD\\FD.LOG"),
       "tallyman: find Q:\\FD\\FD.LOG: logfile not found (drive Q: has no TALLYMAN_DRIVE_Q)\n"},
      {"a log of neither layout",
       [](const Board& b) {
         b.Put("FD/FD.LOG", "+ session start\r\n\r\n*not a FrontDoor line\r\n");
       },
       {},
       1,
       UsageScreen() + NotFoundLine("No Valid FrontDoor Logfile"),
       "tallyman: read C:\\FD\\FD.LOG (BOARD/FD/FD.LOG): No Valid FrontDoor Logfile (a line "
       "marked \"*\" is of neither log layout) (log line 3)\n"},
      {"a good run", [](const Board&) {}, {}, 0, Echo(kRequest), ""},
  };
  for (const Case& c : cases) {
    Board board;
    board.PutList("FILES", kList);
    board.Put("FD/FD.LOG", kLog);
    c.make(board);
    ToolOptions options = board.Options();
    if (!c.args.empty()) options.args = c.args;
    ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + c.out) << c.name;
    std::string err = c.err;
    for (size_t at; (at = err.find("BOARD")) != std::string::npos;) {
      err.replace(at, 5, board.root.path());
    }
    EXPECT_EQ(run.err, err) << c.name;
  }
}

// A failure the system reports by an errno: its own words follow the DOS message.
TEST(StandardError, TheHostsOwnWordsFollowTheDosMessage) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  Board board;
  board.PutList("FILES", kList);
  board.Put("FD/FD.LOG", kLog);
  std::vector<std::string> args = TracePaths({board.List("FILES")});
  args.insert(args.end(), {"-e", "trace=write", "-e", "inject=write:error=EIO:when=1"});
  ToolRun run = RunTraced(args, board.Options());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(kRequest) + Report("Device I/O error"));
  // The few lines of a small list go out when it is flushed to disk.
  EXPECT_EQ(run.err, "tallyman: flush C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                         "): Device I/O error (Input/output error) (log line 3)\n");
}

// Standard error on the terminal that shows the screen gets nothing: the
// report is there already.
TEST(StandardError, NothingMoreWhenStandardErrorIsTheScreen) {
  Board board;
  board.PutList("FILES", kList);
  board.Put("FILES/FILES.$$$", kList);
  board.PutLog({kRequest});
  PtyOptions options = board.OnTerminal();
  options.stdinFromNull = true;
  PtyScreen screen = RunOnPty(options);
  EXPECT_EQ(screen.status, 2);
  EXPECT_EQ(screen.raw.find("tallyman:"), std::string::npos) << screen.Screen();
}

}  // namespace
