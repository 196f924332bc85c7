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
  args.insert(args.end(),
              {"-e", "trace=write,writev", "-e", "inject=write,writev:error=EIO:when=1"});
  ToolRun run = RunTraced(args, board.Options());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(kRequest) + Report("Device I/O error"));
  // The lines of a small list go out as they are copied, straight from the old list's block.
  EXPECT_EQ(run.err, "tallyman: write C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                         "): Device I/O error (Input/output error) (log line 3)\n");
}

// On the terminal that shows the screen, the line of a fatal report comes
// once the screen is put back (the terminal's own colours, auto-wrap on),
// under the report. The usage screen's error line tells the sysop there
// already, and gets no line.
TEST(StandardError, OnTheScreenTheLineFollowsTheScreenPutBack) {
  Board board;
  board.PutList("FILES", kList);
  board.Put("FILES/FILES.$$$", kList);
  board.PutLog({kRequest});
  PtyOptions options = board.OnTerminal();
  options.stdinFromNull = true;
  PtyScreen screen = RunOnPty(options);
  EXPECT_EQ(screen.status, 2);
  const size_t line = screen.raw.find("tallyman:");
  ASSERT_NE(line, std::string::npos) << screen.Screen();
  PtyScreen before = screen.ScreenAt(line);
  before.Feed("\x1b[5;78Habcde");
  EXPECT_EQ(before.Foreground(5, 78), -1) << "the run's colours stay";
  before.Feed("\x1b[2J\x1b[5;78Habcde");
  EXPECT_EQ(before.Row(6), "de") << "auto-wrap is off";
  EXPECT_EQ(MaskAddresses(screen.Row(11)), ReportLine("File already exists"));
  ASSERT_GT(screen.CursorRow(), 12);
  EXPECT_EQ(screen.WrappedRows(12, screen.CursorRow() - 1),
            "tallyman: rename C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                "): File already exists (FILES.$$$ is there) (log line 1)");

  PtyOptions usage = board.OnTerminal();
  usage.args = {"C:\\FD\\NOPE.LOG"};
  PtyScreen usageScreen = RunOnPty(usage);
  EXPECT_EQ(usageScreen.status, 1);
  EXPECT_EQ(usageScreen.raw.find("tallyman:"), std::string::npos) << usageScreen.Screen();
}

// A board user names a directory, and so a sent path, with the bytes that
// retitle a terminal and clear it. Whatever program reports on it, standard
// error shows those bytes as \xNN; tallyman's standard output keeps the DOS
// program's bytes.
TEST(StandardError, NoByteOfALogOrANameReachesItRaw) {
  const std::string nasty = "\x1b]0;PWNED\x07\x1b[2J";
  const std::string shown = "\\x1B]0;PWNED\\x07\\x1B[2J";
  auto shownPath = [&](std::string path) {
    for (size_t at; (at = path.find(nasty)) != std::string::npos;)
      path.replace(at, nasty.size(), shown);
    return path;
  };
  Board board;
  // A sent path through a directory of that name, and a drive whose directory has it.
  board.PutList("FILES/" + nasty, kList);
  board.Put("FD/FD.LOG", LogOf({"C:\\FILES\\" + nasty + "\\A.ZIP"}));
  board.PutList(nasty + "/FILES", kList);
  board.Put(nasty + "/FILES/FILES.$$$", kList);
  board.Put(nasty + "/FD/FD.LOG", LogOf({kRequest}));
  ASSERT_EQ(mkdir(board.Host(nasty + "/EMPTY").c_str(), 0755), 0);
  const std::string nastyDrive = board.Host(nasty);

  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string drive;  // drive C
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"tallyman, the sent path",
       TALLYMAN_BIN,
       {"C:\\FD\\FD.LOG"},
       board.root.path(),
       2,
       "tallyman: rename C:\\FILES\\" + shown +
           "\\FILES.BBS: Bad file name (a name DOS refuses: " + shown + ") (log line 1)\n"},
      {"tallyman, the drive's directory",
       TALLYMAN_BIN,
       {"C:\\FD\\FD.LOG"},
       nastyDrive,
       2,
       "tallyman: rename C:\\FILES\\FILES.BBS (" + shownPath(nastyDrive) +
           "/FILES/FILES.BBS): File already exists (FILES.$$$ is there) (log line 1)\n"},
      {"tallyman, the log's name",
       TALLYMAN_BIN,
       {"C:\\FD\\" + nasty + ".LOG"},
       nastyDrive,
       1,
       "tallyman: find C:\\FD\\" + shown + ".LOG (" + shownPath(nastyDrive) + "/FD/" + shown +
           ".LOG): logfile not found (no such file)\n"},
      {"tallyman-check, the log's name",
       TALLYMAN_CHECK_BIN,
       {"C:\\FD\\" + nasty + ".LOG"},
       nastyDrive,
       2,
       "tallyman-check: logfile C:\\FD\\" + shown +
           ".LOG not found: tallyman would show its "
           "usage screen\n"},
      {"tallyman-check, an option",
       TALLYMAN_CHECK_BIN,
       {"-" + nasty},
       nastyDrive,
       2,
       "tallyman-check: unknown option -" + shown + "\n"},
      {"tallyman-top, a directory without lists",
       TALLYMAN_TOP_BIN,
       {nastyDrive + "/EMPTY"},
       nastyDrive,
       2,
       "tallyman-top: " + shownPath(nastyDrive) +
           "/EMPTY: no FILES.BBS in this directory or "
           "below it\n"},
      {"tallyman-top, a path that is not there",
       TALLYMAN_TOP_BIN,
       {nastyDrive + "/" + nasty},
       nastyDrive,
       2,
       "tallyman-top: " + shownPath(nastyDrive) + "/" + shown + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    ToolOptions options;
    options.program = c.program;
    options.args = c.args;
    options.env = {{"TALLYMAN_DRIVE_C", c.drive}};
    ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, c.status) << c.what;
    // The usage line that a companion adds after a bad command line is its own text.
    EXPECT_EQ(run.err.substr(0, run.err.find("usage:")), c.err) << c.what;
  }
  // The echo line keeps the sent path's bytes.
  ToolOptions options = board.Options();
  EXPECT_NE(RunTool(options).out.find("FrontDoor 1.99b C:\\FILES\\" + nasty + "\\A.ZIP\r\n"),
            std::string::npos);
}

}  // namespace
