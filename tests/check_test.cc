// tallyman-check end to end: what it prints for a board, that it changes no
// file, that its predictions are what tallyman then does, and its errors.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/agreement.h"
#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/launch.h"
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
  for (unsigned seed = 1; seed <= 80; ++seed) {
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
            "SHORT.ZIP\r\n"
            "README.1ST   [2] a longer name\r\n");
  board.Put("FILES/TWO/FILES.BBS", "X.ZIP\r\n");
  board.Put("FILES/TWO/A+B/FILES.BBS", "X.ZIP\r\n");
  // Line 9 has one blank too few before "Sent" for the 1.99 layout.
  board.Put("FD/FD.LOG",
            LogOf({"C:\\FILES\\PKZIP.EXE", "C:\\FILES\\B.ZIP", "D:\\FILES\\A.ZIP",
                   "C:\\FILES\\GONE\\A.ZIP", "C:\\FILES\\", "C:\\FILES\\TWO\\VERYLONGNAME.ZIP",
                   "C:\\FILES\\MUSIC.MOD", "C:\\FD\\OUT\\0001.PKT"}) +
                "* 19 Dec 22:15:02 Sent C:\\FILES\\SHORT.ZIP\r\n" +
                LogOf({"C:\\FILES\\SHORT.ZIP", "C:\\FILES\\README", "C:\\FILES\\TWO\\A+B\\X.ZIP"}));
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
            "-> [1]\n"
            "11  C:\\FILES\\README  would not count: no line of BOARD/FILES/FILES.BBS is the line "
            "of \"README\"; line 4 begins with the name, but a file's name ends at a blank, a tab "
            "or the line's end: README.1ST   [2] a longer name\n"
            "12  C:\\FILES\\TWO\\A+B\\X.ZIP  would stop the run: Bad file name: the path of the "
            "list breaks the DOS name rules\n"
            "9 requests: 1 would count, 8 would not; the run would stop at log line 12\n");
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

// The row of a kind whose reason begins with `reason`, or nullptr.
const TsvRow* RowOf(const std::vector<TsvRow>& rows, const std::string& kind,
                    const std::string& reason) {
  for (const TsvRow& row : rows) {
    if (row.size() == 8 && row[2] == kind && row[3].starts_with(reason)) return &row;
  }
  return nullptr;
}

// tallyman-check, then tallyman on the same board: the check says the run
// stops before or at the rename, the run stops there with `message`, and
// the list stays.
void ExpectStopAtTheRename(const Board& board, const ToolOptions& checkOptions,
                           const std::string& reason, const std::string& message) {
  const std::string list = board.Get("FILES/FILES.BBS");
  ToolRun check = RunTool(checkOptions);
  EXPECT_EQ(check.status, 2) << check.out << check.err;
  const std::vector<TsvRow> rows = TsvRows(Relative(check.out, board.root.path()));
  EXPECT_NE(RowOf(rows, "stop", reason), nullptr) << check.out;
  ToolOptions countOptions = checkOptions;
  countOptions.program = TALLYMAN_BIN;
  countOptions.args = {"C:\\FD\\FD.LOG"};
  ToolRun run = RunTool(countOptions);
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(MaskAddresses(run.out).find(Report(message)), std::string::npos) << run.out;
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), list);
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
}

// A board whose list holds A.ZIP and B.ZIP, with `log` as its log, checked
// and then counted.
Agreement CheckThenCountLog(const std::string& log) {
  Board board;
  board.PutList("FILES", "A.ZIP        [1] a\r\nB.ZIP        [1] b\r\n");
  board.Put("FD/FD.LOG", log);
  return CheckThenCount(board.root.path(), "C:\\FD\\FD.LOG");
}

// A Ctrl-Z ends the log's text for tallyman: the check says in which line,
// and what after it is never read.
TEST(Check, TellsWhereACtrlZEndsTheLog) {
  struct Case {
    const char* what;
    std::string log;
    std::string reason;  // of the Ctrl-Z's row; "" for none
    int status;
  };
  const std::string a = SentLine("C:\\FILES\\A.ZIP") + "\r\n";
  const std::string b = SentLine("C:\\FILES\\B.ZIP") + "\r\n";
  const std::string kReadsTo =
      "a Ctrl-Z in log line 2 ends the log's text: tallyman stops reading ";
  const std::vector<Case> cases = {
      {"inside a line", a + "* 14:03:12  Se\x1Ant C:\\FILES\\B.ZIP\r\n" + b + "+ end\r\n",
       kReadsTo + "there and leaves the rest of that line and the 2 lines after it unread", 1},
      {"at the start of a line", a + "\x1A" + b,
       kReadsTo + "there and leaves the rest of that line unread", 1},
      {"before a line's end", a + "\x1A\r\n" + b,
       kReadsTo + "there and leaves the line after it unread", 1},
      {"at the very end, nothing after it", a + "\x1A", "", 0},
  };
  for (const Case& c : cases) {
    Agreement agreement = CheckThenCountLog(c.log);
    EXPECT_EQ(agreement.mismatches, "") << c.what << "\n" << agreement.check.out;
    EXPECT_EQ(agreement.countedLines, 1u) << c.what << "\n" << agreement.check.out;
    EXPECT_EQ(agreement.check.status, c.status) << c.what;
    const std::vector<TsvRow> rows = TsvRows(agreement.check.out);
    const TsvRow* row = RowOf(rows, "passed", "a Ctrl-Z");
    if (c.reason.empty()) {
      EXPECT_EQ(row, nullptr) << c.what << "\n" << agreement.check.out;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.what << "\n" << agreement.check.out;
    EXPECT_EQ((*row)[0], "2") << c.what;
    EXPECT_EQ((*row)[3], c.reason) << c.what;
  }
  Board board;
  board.PutList("FILES", "A.ZIP        [1] a\r\n");
  board.Put("FD/FD.LOG", a + "\x1A" + b);
  EXPECT_NE(Check(board).out.find("1 request: 1 would count, 0 would not; the log would be read "
                                  "up to the Ctrl-Z in log line 2\n"),
            std::string::npos);
}

// Lines ended by a LF alone are one line to tallyman: the check says so.
TEST(Check, SaysThatLineFeedsAloneMakeOneLine) {
  struct Case {
    const char* what;
    std::string log;
    std::string line, reason;  // of the row
    size_t counted;
  };
  const std::string a = SentLine("C:\\FILES\\A.ZIP"), b = SentLine("C:\\FILES\\B.ZIP");
  const std::vector<Case> cases = {
      {"a log of LF line ends",
       "----------  Sat 19 Dec 1998, FrontDoor 2.12.SW\n" + a + "\n" + b + "\n", "1",
       "the log's lines end in a line feed alone, not in CR LF: to tallyman the whole log, 3 "
       "lines, is one line",
       0},
      {"one line holding a LF", a + "\r\n+ 14:03:13  x\n+ 14:03:14  y\r\n" + b + "\r\n", "2",
       "the line holds 1 line feed with no carriage return before it: tallyman ends a line at a "
       "carriage return only, so its 2 lines are one",
       2},
  };
  for (const Case& c : cases) {
    Agreement agreement = CheckThenCountLog(c.log);
    EXPECT_EQ(agreement.mismatches, "") << c.what << "\n" << agreement.check.out;
    EXPECT_EQ(agreement.countedLines, c.counted) << c.what;
    EXPECT_EQ(agreement.check.status, 1) << c.what;
    const std::vector<TsvRow> rows = TsvRows(agreement.check.out);
    const TsvRow* row = RowOf(rows, "passed", c.reason);
    ASSERT_NE(row, nullptr) << c.what << "\n" << agreement.check.out;
    EXPECT_EQ((*row)[0], c.line) << c.what;
  }

  // A real binkd log, as its mailer writes it: LF line ends.
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  Board board;
  board.Put("FD/FD.LOG", DataFile("binkd/logs/s01-main-ll2.log"));
  ToolRun run = Check(board, {"--tsv", "C:\\FD\\FD.LOG"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(RowOf(TsvRows(run.out), "passed",
                  "the log's lines end in a line feed alone, not in CR LF: to tallyman the whole "
                  "log, "),
            nullptr)
      << run.out;
}

// The flags that keep a rename from a list or its directory, whatever its
// permissions (chattr +i, +a).
TEST(Check, ImmutableOrAppendOnlyListsAndDirectoriesStopTheRun) {
  struct Case {
    const char* path;  // on the board
    long flag;
    std::string reason;
  };
  const std::string renameFails =
      ": the rename of BOARD/FILES/FILES.BBS fails (File already exists, Operation not permitted)";
  const std::vector<Case> cases = {
      {"FILES/FILES.BBS", FS_IMMUTABLE_FL, "the list is immutable (chattr +i)" + renameFails},
      {"FILES/FILES.BBS", FS_APPEND_FL, "the list is append-only (chattr +a)" + renameFails},
      {"FILES", FS_IMMUTABLE_FL,
       "the directory BOARD/FILES is immutable (chattr +i)" + renameFails},
      {"FILES", FS_APPEND_FL, "the directory BOARD/FILES is append-only (chattr +a)" + renameFails},
  };
  for (const Case& c : cases) {
    Board board;
    board.PutList("FILES", "A.ZIP        [4] x\r\n");
    board.PutLog({"C:\\FILES\\A.ZIP"});
    InodeFlag flag(board.Host(c.path), c.flag);
    if (!flag.set()) GTEST_SKIP() << flag.error();
    ToolOptions options = board.Options(TALLYMAN_CHECK_BIN);
    options.args = {"--tsv", "C:\\FD\\FD.LOG"};
    ExpectStopAtTheRename(board, options, c.reason, "File already exists");
  }
}

// In a directory with the sticky bit, such as a shared upload area, only the
// owner of the list or of the directory may rename the list.
// In a sticky directory another user's list cannot be renamed; but the rights
// a rewrite must keep stop such a run first, before anything is touched.
TEST(Check, AStickyDirectoryOfAnotherUserStopsTheRunAtTheRights) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the board to another user needs root";
  Board board;
  board.PutList("FILES", "A.ZIP        [4] x\r\n");
  board.PutLog({"C:\\FILES\\A.ZIP"});
  ASSERT_EQ(chmod(board.root.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(board.Host("FILES").c_str(), 01777), 0);
  ToolOptions options = board.Options(TALLYMAN_CHECK_BIN);
  options.args = {"--tsv", "C:\\FD\\FD.LOG"};
  options.user = kNobody;
  ExpectStopAtTheRename(board, options,
                        "the new list could not keep the rights of the old one: the list belongs "
                        "to user 0, and only root can give the new list to another user "
                        "(Permission denied)",
                        "Permission denied");

  // The list's own user renames it there.
  ASSERT_EQ(chown(board.List("FILES").c_str(), kNobody, kNobody), 0);
  ToolRun check = RunTool(options);
  EXPECT_EQ(check.status, 0) << check.out;
  options.program = TALLYMAN_BIN;
  options.args = {"C:\\FD\\FD.LOG"};
  EXPECT_EQ(RunTool(options).status, 0);
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), "A.ZIP        [5] x\r\n");
}

// A file mounted on the list's name cannot be renamed away from it.
TEST(Check, AListThatIsAMountPointStopsTheRun) {
  Board board;
  board.PutList("FILES", "A.ZIP        [4] x\r\n");
  board.Put("ELSEWHERE.BBS", "A.ZIP        [9] mounted\r\n");
  board.PutLog({"C:\\FILES\\A.ZIP"});
  BindMount mount(board.Host("ELSEWHERE.BBS"), board.List("FILES"));
  if (!mount.mounted()) GTEST_SKIP() << mount.error();
  ToolOptions options = board.Options(TALLYMAN_CHECK_BIN);
  options.args = {"--tsv", "C:\\FD\\FD.LOG"};
  ExpectStopAtTheRename(board, options,
                        "the list is a mount point (a file is mounted on it): the rename of "
                        "BOARD/FILES/FILES.BBS fails (Illegal function call, Device or resource "
                        "busy)",
                        "Illegal function call");
}

// A rewrite puts a new file under the list's name; the list's other names,
// in other areas or beside it, keep the old one, and the check follows that.
TEST(Check, AHardLinkedListIsPredictedAsTheRunRewritesIt) {
  Board board;
  board.PutList("A", "A.ZIP        [4] x\r\n");
  fs::create_directories(board.Host("B"));
  ASSERT_EQ(link(board.List("A").c_str(), board.List("B").c_str()), 0);
  board.PutList("C", "A.ZIP        [7] x\r\n");
  ASSERT_EQ(link(board.List("C").c_str(), board.Host("C/files.bbs").c_str()), 0);
  board.PutLog({"C:\\A\\A.ZIP", "C:\\B\\A.ZIP", "C:\\A\\A.ZIP", "C:\\C\\A.ZIP", "C:\\C\\A.ZIP"});
  Agreement agreement = CheckThenCount(board.root.path(), "C:\\FD\\FD.LOG");
  EXPECT_EQ(agreement.mismatches, "") << agreement.check.out;
  std::string counters;
  for (const TsvRow& row : TsvRows(agreement.check.out)) {
    if (row[2] == "count") counters += row[0] + ":" + row[6] + ">" + row[7] + " ";
  }
  EXPECT_EQ(counters, "1:[4]>[5] 2:[4]>[5] 3:[5]>[6] 4:[7]>[8] 5:[8]>[9] ");
}

// FILES.BBS and files.bbs in one directory: the run takes one of them, and
// the check says which, whatever it predicts for the request.
TEST(Check, SaysWhichOfTwoListNamesTheRunTakes) {
  struct Case {
    std::string taken, other;
    std::string why;
    std::string request;
    std::string kind;  // of the request's first row, which says it
    bool leftOver;     // a FILES.$$$ beside them
  };
  const std::vector<Case> cases = {
      {"FILES.BBS", "files.bbs", "found as written", "A.ZIP", "count", false},
      {"Files.Bbs", "files.bbs", "the first of the names in byte order", "A.ZIP", "count", false},
      {"FILES.BBS", "files.bbs", "found as written", "B.ZIP", "no-count", false},
      {"FILES.BBS", "files.bbs", "found as written", "A.ZIP", "stop", true},
  };
  for (const Case& c : cases) {
    Board board;
    board.Put("FILES/" + c.taken, "A.ZIP        [4] taken\r\n");
    board.Put("FILES/" + c.other, "A.ZIP        [9] left alone\r\n");
    if (c.leftOver) board.Put("FILES/FILES.$$$", "left over\r\n");
    board.PutLog({"C:\\FILES\\" + c.request});
    Agreement agreement = CheckThenCount(board.root.path(), "C:\\FD\\FD.LOG");
    EXPECT_EQ(agreement.mismatches, "") << agreement.check.out;
    const std::vector<TsvRow> rows = TsvRows(Relative(agreement.check.out, board.root.path()));
    ASSERT_GE(rows.size(), 2u) << agreement.check.out;
    EXPECT_EQ(rows[0][2], c.kind) << agreement.check.out;
    EXPECT_TRUE(rows[0][3].ends_with("BOARD/FILES also holds " + c.other + ": the run takes " +
                                     c.taken + ", " + c.why + ", and leaves the other alone"))
        << rows[0][3];
  }
}

}  // namespace
