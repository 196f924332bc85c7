// tallyman-check end to end: what it prints for a board, that it changes no
// file, that its predictions are what tallyman then does, and its errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/agreement.h"
#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/log_lines.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"
#include "tests/support/tail_key_cases.h"

namespace {

namespace fs = std::filesystem;

// tallyman-check on the board's log, or with other arguments; `env` adds variables.
ToolRun Check(const Board& board, std::vector<std::string> args = {"C:\\FD\\FD.LOG"},
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  ToolOptions options = board.Options(TALLYMAN_CHECK_BIN);
  options.args = std::move(args);
  options.env.insert(options.env.end(), env.begin(), env.end());
  return RunTool(options);
}

// The output without the board's own directory, which changes from run to run.
std::string Relative(std::string out, const std::string& root) {
  for (size_t at = out.find(root); at != std::string::npos; at = out.find(root, at)) {
    out.replace(at, root.size(), "BOARD");
  }
  return out;
}

void CopySampleBoard(const std::string& to) {
  fs::copy(std::string(TALLYMAN_SOURCE_DIR) + "/examples/board", to,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(Check, TellsWhatTheSampleBoardsLogWouldCount) {
  Board board;
  CopySampleBoard(board.root.path());
  ToolRun run = Check(board, {"C:\\FD\\FD.LOG"}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Relative(run.out, board.root.path()),
            "7  C:\\FILES\\UTIL\\PKZ204G.EXE  would count: line 3 of BOARD/FILES/UTIL/FILES.BBS: "
            "[41] \u2192 [42]\n"
            "8  C:\\FD\\BADREQ.TXT  passed over: the line holds BADREQ.TXT, the mailer's answer to "
            "a request it could not meet\n"
            "9  C:\\FILES\\GAMES\\DOOM19S.ZIP  would count: line 2 of BOARD/FILES/GAMES/files.bbs: "
            "[9999999] \u2192 [1E+07]\n"
            "10  C:\\FILES\\DOCS\\FDFAQ.TXT  would not count: no FILES.BBS in BOARD/FILES/DOCS\n"
            "15  C:\\FILES\\UTIL\\LHA213.EXE  would count: line 5 of BOARD/FILES/UTIL/FILES.BBS: "
            "no counter \u2192 [1]\n"
            "16  C:\\FILES\\UTIL\\UUCODE.ZIP  would count: line 6 of BOARD/FILES/UTIL/FILES.BBS: "
            "[ 3 ] \u2192 [4]\n"
            "17  C:\\FILES\\GAMES\\TETRIS.ZIP  would count: line 4 of BOARD/FILES/GAMES/files.bbs: "
            "[2.5] \u2192 [3.5]\n"
            "18  C:\\FILES\\GAMES\\WOLF3D.ZIP  would count: line 3 of BOARD/FILES/GAMES/files.bbs: "
            "[12] \u2192 [13] (cut to 60 characters)\n"
            "19  C:\\FILES\\UTIL\\PKZ204G.EXE  would count: line 3 of BOARD/FILES/UTIL/FILES.BBS: "
            "[42] \u2192 [43]\n"
            "8 requests: 7 would count, 1 would not; the whole log would be read\n");
}

TEST(Check, AgreesWithTallymanOnTheSampleBoard) {
  Board board;
  CopySampleBoard(board.root.path());
  Agreement agreement = CheckThenCount(board.root.path(), "C:\\FD\\FD.LOG");
  EXPECT_EQ(agreement.mismatches, "") << agreement.check.out;
  EXPECT_EQ(agreement.countedLines, 7u);
  EXPECT_EQ(agreement.check.status, 1);
}

TEST(Check, AgreesWithTallymanOnRealLists) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  Board board;
  board.Put("FILES/UTIL/FILES.BBS", DataFile("lists/utilities-crlf.bbs"));
  board.Put("FILES/DOCS/files.bbs", DataFile("lists/documents-lf.bbs"));
  // Upper-case names are counted, lower-case ones never; a name twice counts twice.
  board.PutLog({"C:\\FILES\\UTIL\\ACD305.ZIP", "C:\\FILES\\UTIL\\2ALL.ZIP",
                "C:\\FILES\\DOCS\\GVISION.DOC", "C:\\FILES\\DOCS\\LINUX.DOC",
                "C:\\FILES\\DOCS\\GVISION.DOC", "C:\\FILES\\DOCS\\DNS",
                "C:\\FILES\\UTIL\\ACD305.ZIP", "C:\\FILES\\DOCS\\386.DOC"});
  Agreement agreement = CheckThenCount(board.root.path(), "C:\\FD\\FD.LOG");
  EXPECT_EQ(agreement.mismatches, "") << agreement.check.out;
  EXPECT_GE(agreement.countedLines, 5u) << agreement.check.out;
  std::vector<TsvRow> rows = TsvRows(agreement.check.out);
  // 2ALL.ZIP and 386.DOC are written in lower case in their lists: shown, not counted.
  bool lowerCaseShown = false;
  for (const TsvRow& row : rows) {
    if (row[1] == "C:\\FILES\\UTIL\\2ALL.ZIP") {
      EXPECT_EQ(row[2], "no-count");
      lowerCaseShown = row[3].find("2all.zip") != std::string::npos;
    }
  }
  EXPECT_TRUE(lowerCaseShown) << agreement.check.out;
}

TEST(Check, AgreesWithTallymanOnRandomBoards) {
  size_t counted = 0, stopped = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    TempDir root;
    MakeRandomBoard(seed, root.path());
    Agreement agreement = CheckThenCount(root.path(), "C:\\FD\\FD.LOG");
    EXPECT_EQ(agreement.mismatches, "") << "seed " << seed << "\n"
                                        << agreement.check.out << agreement.check.err;
    EXPECT_EQ(agreement.check.err, "") << "seed " << seed;
    counted += agreement.countedLines;
    stopped += agreement.check.status == 2;
  }
  // The boards hold enough of both to show something.
  EXPECT_GT(counted, 100u);
  EXPECT_GT(stopped, 3u);
}

// The stops tallyman makes at the rename, at the delete and in the log.
TEST(Check, TellsWhereTheRunWouldStop) {
  struct Case {
    const char* what;
    std::string log;
    std::string listName, list;
    std::string extra;  // a further file in the list's directory
    mode_t mode;
    std::string reason;  // begins the stop row's reason
    size_t counted;
  };
  const std::string list = "A.ZIP        [4] x\r\n";
  const std::vector<Case> cases = {
      {"a left-over FILES.$$$", LogOf({"C:\\FILES\\A.ZIP"}), "FILES.BBS", list, "Files.$$$", 0644,
       "BOARD/FILES/Files.$$$ is there, left by an earlier run", 0},
      {"a read-only list", LogOf({"C:\\FILES\\A.ZIP"}), "files.bbs", list, "", 0444,
       "the list has no owner-write bit: it is rewritten, then the delete of "
       "BOARD/FILES/files.$$$ fails",
       1},
      {"a marked line of neither layout",
       LogOf({"C:\\FILES\\A.ZIP"}) + "*22:31:10 Sent C:\\FILES\\A.ZIP\r\n", "FILES.BBS", list, "",
       0644, "a marked line with \"e\" in column 12 is of neither FrontDoor layout", 1},
      {"a log line too long to hold",
       LogOf({"C:\\FILES\\A.ZIP"}) + "+ " + std::string(40000, 'x') + "\r\n", "FILES.BBS", list, "",
       0644, "the line is longer than 32,767 characters", 1},
  };
  for (const Case& c : cases) {
    Board board;
    board.Put("FILES/" + c.listName, c.list);
    if (!c.extra.empty()) board.Put("FILES/" + c.extra, "old\r\n");
    chmod(board.Host("FILES/" + c.listName).c_str(), c.mode);
    board.Put("FD/FD.LOG", c.log);
    Agreement agreement = CheckThenCount(board.root.path(), "C:\\FD\\FD.LOG");
    EXPECT_EQ(agreement.mismatches, "") << c.what << "\n" << agreement.check.out;
    EXPECT_EQ(agreement.check.status, 2) << c.what;
    EXPECT_EQ(agreement.countedLines, c.counted) << c.what;
    std::vector<TsvRow> rows = TsvRows(Relative(agreement.check.out, board.root.path()));
    ASSERT_GE(rows.size(), 2u) << c.what;
    const TsvRow& stop = rows[rows.size() - 2];
    EXPECT_EQ(stop[2], "stop") << c.what;
    EXPECT_EQ(stop[3].substr(0, c.reason.size()), c.reason) << c.what << ": " << stop[3];
    EXPECT_EQ(rows.back()[4], "stop") << c.what;
  }
}

// A directory on a read-only disk: the rename of the list is refused.
TEST(Check, AReadOnlyDiskStopsTheRunAtTheRename) {
  Board board;
  ASSERT_EQ(mkdir(board.Host("FILES").c_str(), 0755), 0);
  TmpfsMount disk(board.Host("FILES"), "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  board.Put("FILES/FILES.BBS", "A.ZIP        [4] x\r\n");
  ASSERT_TRUE(disk.RemountReadOnly());
  board.PutLog({"C:\\FILES\\A.ZIP"});
  ToolRun run = Check(board, {"--tsv", "C:\\FD\\FD.LOG"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("\tstop\tthe directory " + board.Host("FILES") + " may not be written"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(RunTool(board.Options()).status, 2);
}

// Stops tallyman's rules make on lists that are no regular file and on look-ups
// the system refuses; checked on their own, without tallyman.
TEST(Check, ListsThatAreNoFileAndRefusedLookUpsStopTheRun) {
  Board board;
  board.Put("FILES/REAL.BBS", "A.ZIP        [4] x\r\n");
  ASSERT_EQ(symlink("REAL.BBS", board.Host("FILES/FILES.BBS").c_str()), 0);
  ASSERT_EQ(mkfifo(board.Host("PIPE/FILES.BBS").c_str(), 0644) == 0 ||
                (fs::create_directories(board.Host("PIPE")) &&
                 mkfifo(board.Host("PIPE/FILES.BBS").c_str(), 0644) == 0),
            true);
  board.PutLog({"C:\\FILES\\A.ZIP"});
  ToolRun link = Check(board, {"--tsv", "C:\\FD\\FD.LOG"});
  EXPECT_EQ(link.status, 2);
  EXPECT_NE(link.out.find(
                "\tstop\tthe list is not a file but a symbolic link (Path/File access error)\t"),
            std::string::npos)
      << link.out;
  board.PutLog({"C:\\PIPE\\A.ZIP"});
  ToolRun fifo = Check(board, {"--tsv", "C:\\FD\\FD.LOG"});
  EXPECT_EQ(fifo.status, 2);
  EXPECT_NE(fifo.out.find("\tstop\tthe list is not a file but a FIFO"), std::string::npos)
      << fifo.out;

  // The directory that should hold the list cannot be read: opened by its host
  // path, or by its path below the drive's directory.
  const std::string strace = StracePath();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  board.Put("DOCS/files.bbs", "A.ZIP\r\n");
  board.PutLog({"C:\\DOCS\\A.ZIP"});
  ToolOptions options = board.Options(TALLYMAN_CHECK_BIN);
  options.args = {"--tsv", "C:\\FD\\FD.LOG"};
  const std::vector<std::string> inject = {
      "-e", "trace=openat,openat2", "-e", "inject=openat,openat2:error=EIO",
      "-P", board.Host("DOCS"),     "-P", "DOCS"};
  ToolRun refused = RunTraced(inject, options);
  EXPECT_EQ(refused.status, 2) << refused.out;
  EXPECT_NE(refused.out.find("\tstop\tthe look for the list in " + board.Host("DOCS") +
                             " is refused (Device I/O error, Input/output error)"),
            std::string::npos)
      << refused.out;
  // tallyman's probe meets the same refusal and ends the run with its report.
  options.program = TALLYMAN_BIN;
  options.args = {"C:\\FD\\FD.LOG"};
  ToolRun counted = RunTraced(inject, options);
  EXPECT_EQ(counted.status, 2) << counted.out;
  EXPECT_NE(MaskAddresses(counted.out).find(ProbeReport("Device I/O error")), std::string::npos)
      << counted.out;
}

TEST(Check, ExplainsTheRequestsThatWouldNotCount) {
  Board board;
  board.Put("FILES/FILES.BBS",
            "pkzip.exe    [5] lower case\r\n"
            "B.ZIP        [12 no closing bracket\r\n"
            "SHORT.ZIP\r\n");
  board.Put("FILES/TWO/FILES.BBS", "X.ZIP\r\n");
  board.Put("FILES/TWO/A+B/FILES.BBS", "X.ZIP\r\n");
  // Line 9 has one blank too few before "Sent" for the 1.99 layout.
  board.Put("FD/FD.LOG",
            LogOf({"C:\\FILES\\PKZIP.EXE", "C:\\FILES\\B.ZIP", "D:\\FILES\\A.ZIP",
                   "C:\\FILES\\GONE\\A.ZIP", "C:\\FILES\\", "C:\\FILES\\TWO\\VERYLONGNAME.ZIP",
                   "C:\\FILES\\MUSIC.MOD", "C:\\FD\\OUT\\0001.PKT"}) +
                "* 19 Dec 22:15:02 Sent C:\\FILES\\SHORT.ZIP\r\n" +
                LogOf({"C:\\FILES\\SHORT.ZIP", "C:\\FILES\\TWO\\A+B\\X.ZIP"}));
  ToolRun run = Check(board);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(Relative(run.out, board.root.path()),
            "1  C:\\FILES\\PKZIP.EXE  would not count: no line of BOARD/FILES/FILES.BBS begins "
            "with \"PKZIP.EXE\"; line 1 does in another case, and names are matched in capitals: "
            "pkzip.exe    [5] lower case\n"
            "2  C:\\FILES\\B.ZIP  would not count: line 2 of BOARD/FILES/FILES.BBS begins with "
            "\"B.ZIP\" but is copied unchanged: \"[\" in column 14 and no \"]\": B.ZIP        [12 "
            "no closing bracket\n"
            "3  D:\\FILES\\A.ZIP  would not count: drive D: has no TALLYMAN_DRIVE_D\n"
            "4  C:\\FILES\\GONE\\A.ZIP  would not count: no directory \"C:\\FILES\\GONE\\\" (the "
            "search ends in BOARD/FILES)\n"
            "5  C:\\FILES\\  would not count: the path names no file: it ends in \"\\\" or \":\"\n"
            "6  C:\\FILES\\TWO\\VERYLONGNAME.ZIP  would not count: no line of "
            "BOARD/FILES/TWO/FILES.BBS begins with \"VERYLONGNAME.ZIP\"; the name is longer than "
            "12 characters\n"
            "7  C:\\FILES\\MUSIC.MOD  passed over: its tail key \".MO\", the first three of the "
            "line's last four characters, is one of .RE.PK.MO.TU.WE.TH.FR.SA.SU, which leave out "
            "mail packets, requests and bundles\n"
            "9  C:\\FILES\\SHORT.ZIP  passed over: \"SENT \" stands in column 19, not in column 20 "
            "where the FrontDoor 1.99 layout has it\n"
            "10  C:\\FILES\\SHORT.ZIP  would count: line 3 of BOARD/FILES/FILES.BBS: no counter "
            "-> [1] (the line is shorter than 13 characters: \"[1] \" goes to its end, not to "
            "column 14, and every count adds another)\n"
            "11  C:\\FILES\\TWO\\A+B\\X.ZIP  would stop the run: Bad file name: the path of the "
            "list breaks the DOS name rules\n"
            "8 requests: 1 would count, 7 would not; the run would stop at log line 11\n");
}

// A line a tail key leaves out gets no request row: a mail file none at all,
// another file a row that says why it is passed over.
TEST(Check, ATailKeyLeavesTheLineOut) {
  Board board;
  std::vector<std::string> sent;
  for (const TailKeyCase& c : kTailKeyCases) sent.push_back(c.sentPath);
  board.PutLog(sent);
  ToolRun run = Check(board, {"--tsv", "C:\\FD\\FD.LOG"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<TsvRow> rows = TsvRows(run.out);
  size_t line = 0, requests = 0;
  for (const TailKeyCase& c : kTailKeyCases) {
    ++line;
    std::vector<TsvRow> of;
    for (const TsvRow& row : rows) {
      if (row[0] == std::to_string(line)) of.push_back(row);
    }
    if (c.counted) {
      ++requests;
      ASSERT_EQ(of.size(), 1u) << c.sentPath << ": " << c.why;
      EXPECT_NE(of[0][2], "passed") << c.sentPath << ": " << c.why;
    } else if (!of.empty()) {
      ASSERT_EQ(of.size(), 1u) << c.sentPath;
      EXPECT_EQ(of[0][2], "passed") << c.sentPath << ": " << c.why;
      EXPECT_TRUE(of[0][3].starts_with("its tail key")) << c.sentPath << ": " << of[0][3];
    }
  }
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()[0], "summary");
  EXPECT_EQ(rows.back()[1], std::to_string(requests));
}

TEST(Check, BadInputIsToldOnStandardError) {
  Board board;
  board.PutLog({"C:\\FILES\\A.ZIP"});
  board.Put("FD/A+B.LOG", "");
  ASSERT_EQ(mkdir(board.Host("FD/DIR.LOG").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {{}, "tallyman-check: no log named\nusage: tallyman-check"},
      {{"--bogus", "C:\\FD\\FD.LOG"}, "tallyman-check: unknown option --bogus\n"},
      {{"C:\\FD\\FD.LOG", "C:\\FD\\FD.LOG"}, "tallyman-check: one log only\n"},
      {{"C:\\FD\\NONE.LOG"},
       "tallyman-check: logfile C:\\FD\\NONE.LOG not found: tallyman would show its usage "
       "screen\n"},
      {{"E:\\FD\\FD.LOG"}, "tallyman-check: logfile E:\\FD\\FD.LOG not found"},
      {{"C:\\FD\\A+B.LOG"}, "tallyman-check: logfile C:\\FD\\A+B.LOG: Bad file name"},
      {{"C:\\FD\\DIR.LOG"},
       "tallyman-check: logfile " + board.Host("FD/DIR.LOG") +
           " cannot be opened: Path/File access error\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = Check(board, c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
  }
  // The log path is taken as tallyman takes it: in capitals, found in any case.
  ToolRun lower = Check(board, {"c:\\fd\\fd.log"});
  EXPECT_EQ(lower.status, 1) << lower.err;
}

}  // namespace
