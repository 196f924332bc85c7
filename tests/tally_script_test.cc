// The after-mail-session script of examples/ end to end: the real script, run
// by sh, with the built tallyman, on a board in a temporary directory. Each
// log is counted once, a failed run keeps its log and blocks later starts
// until the operator recovered, and nothing is moved when a run cannot start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/log_lines.h"
#include "tests/support/output.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kScript = std::string(TALLYMAN_SOURCE_DIR) + "/examples/tally.sh";

const std::string kUtil = "A.ZIP        [1] first\r\nB.ZIP        second\r\n";
const std::string kGames = "DOOM.ZIP     [7] the game\r\n";
const std::string kA = "C:\\FILES\\UTIL\\A.ZIP", kB = "C:\\FILES\\UTIL\\B.ZIP";
const std::string kDoom = "C:\\FILES\\GAMES\\DOOM.ZIP";

// The UTIL list after `a` requests of A.ZIP and `b` of B.ZIP.
std::string Util(int a, int b) {
  return "A.ZIP        [" + std::to_string(1 + a) + "] first\r\n" +
         (b == 0 ? std::string("B.ZIP        second\r\n")
                 : "B.ZIP        [" + std::to_string(b) + "] second\r\n");
}

// A board with two file areas in `board`, its logs in board/FD, and the
// script's output file outside it.
struct ScriptBoard {
  Board board;
  TempDir state;

  ScriptBoard() {
    board.PutList("FILES/UTIL", kUtil);
    board.PutList("FILES/GAMES", kGames);
    std::filesystem::create_directories(board.Host("FD"));
  }
  std::string Output() const { return state / "tallyman.log"; }
  void PutLog(const std::string& name, const std::vector<std::string>& sent) const {
    board.Put("FD/" + name, LogOf(sent));
  }
  std::string Log(const std::string& name) const { return board.Get("FD/" + name); }
  bool HasLog(const std::string& name) const { return board.Has("FD/" + name); }

  ProgramRun Tally(const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
    ProgramOptions options;
    options.argv = {"/bin/sh", kScript};
    options.env = {
        {"TALLY_BOARD", board.root.path()}, {"TALLY_OUTPUT", Output()}, {"TALLYMAN", TALLYMAN_BIN}};
    options.env.insert(options.env.end(), extra.begin(), extra.end());
    return RunProgram(options);
  }
  void ExpectLists(const std::string& util, const std::string& games, const std::string& what) {
    EXPECT_EQ(board.Get("FILES/UTIL/FILES.BBS"), util) << what;
    EXPECT_EQ(board.Get("FILES/GAMES/FILES.BBS"), games) << what;
  }
};

TEST(TallyScript, ALogIsCountedOnceHoweverOftenTheScriptRuns) {
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA, kA, kB});
  const std::string first = b.Log("FD.LOG");

  ProgramRun run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  b.ExpectLists(Util(2, 1), kGames, "after the first run");
  EXPECT_FALSE(b.HasLog("FD.LOG"));
  EXPECT_FALSE(b.HasLog("FD.TLY"));
  EXPECT_EQ(b.Log("FD.HIS"), first);
  const std::string output = ReadFileBytes(b.Output());
  EXPECT_NE(output.find(SignOnBox() + Echo(kA) + Echo(kA) + Echo(kB)), std::string::npos) << output;

  // No new session: the log already counted is not counted again.
  run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(2, 1), kGames, "after the second run");
  EXPECT_EQ(b.Log("FD.HIS"), first);

  // The next session's log is counted on its own and joins the history.
  b.PutLog("FD.LOG", {kB});
  run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(2, 2), kGames, "after the next session");
  EXPECT_EQ(b.Log("FD.HIS"), first + LogOf({kB}));
}

TEST(TallyScript, TheLogsOfSeveralLinesAreCountedOneAfterAnother) {
  ScriptBoard b;
  b.PutLog("FD1.LOG", {kA});
  b.PutLog("FD2.LOG", {kA, kDoom});
  b.PutLog("FD3.LOG", {kB});

  ProgramRun run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(2, 1), "DOOM.ZIP     [8] the game\r\n", "");
  for (const std::string line : {"1", "2", "3"}) {
    EXPECT_FALSE(b.HasLog("FD" + line + ".LOG")) << line;
    EXPECT_FALSE(b.HasLog("FD" + line + ".TLY")) << line;
  }
  EXPECT_EQ(b.Log("FD1.HIS"), LogOf({kA}));
  EXPECT_EQ(b.Log("FD2.HIS"), LogOf({kA, kDoom}));
  EXPECT_EQ(b.Log("FD3.HIS"), LogOf({kB}));
  // One run of tallyman for each log, in the order of their names.
  const std::string output = ReadFileBytes(b.Output());
  const size_t one = output.find("/FD1.LOG\n"), two = output.find("/FD2.LOG\n"),
               three = output.find("/FD3.LOG\n");
  ASSERT_NE(three, std::string::npos) << output;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_NE(output.find(SignOnBox() + Echo(kA) + Echo(kDoom), two), std::string::npos) << output;
}

TEST(TallyScript, AFailedRunKeepsItsLogAndBlocksLaterStartsUntilRecovered) {
  ScriptBoard b;
  // A copy left by an earlier failure stops every rewrite of UTIL.
  b.board.Put("FILES/UTIL/FILES.$$$", kUtil);
  b.PutLog("FD1.LOG", {kA});
  b.PutLog("FD2.LOG", {kDoom});

  ProgramRun run = b.Tally();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("status 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("FD1.TLY"), std::string::npos) << run.err;
  EXPECT_EQ(b.Log("FD1.TLY"), LogOf({kA}));
  EXPECT_FALSE(b.HasLog("FD1.LOG"));
  EXPECT_EQ(b.Log("FD1.HIS"), "");
  // The run stopped at the failure: the next log is neither moved nor counted.
  EXPECT_EQ(b.Log("FD2.LOG"), LogOf({kDoom}));
  b.ExpectLists(kUtil, kGames, "after the failed run");
  EXPECT_NE(MaskAddresses(ReadFileBytes(b.Output())).find(Report("File already exists")),
            std::string::npos);

  // A new session's log waits too, however often the script starts.
  b.PutLog("FD1.LOG", {kB});
  for (int start = 0; start < 2; ++start) {
    run = b.Tally();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("FD1.TLY was left by a failed run"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("recover"), std::string::npos) << run.err;
    EXPECT_EQ(b.Log("FD1.LOG"), LogOf({kB}));
    EXPECT_EQ(b.Log("FD1.TLY"), LogOf({kA}));
    EXPECT_EQ(b.Log("FD2.LOG"), LogOf({kDoom}));
    b.ExpectLists(kUtil, kGames, "while the failed log waits");
  }

  // The operator recovers: the left-over copy goes, the failed log's request
  // is counted by hand, and the log joins the history.
  ProgramOptions recover;
  recover.argv = {"/bin/sh", "-c",
                  "rm FILES/UTIL/FILES.\\$\\$\\$ && cd FD && \"$TALLYMAN\" FD1.TLY >/dev/null && "
                  "cat FD1.TLY >>FD1.HIS && rm FD1.TLY"};
  recover.cwd = b.board.root.path();
  recover.env = {{"TALLYMAN", TALLYMAN_BIN}, {"TALLYMAN_DRIVE_C", b.board.root.path()}};
  ProgramRun recovered = RunProgram(recover);
  ASSERT_EQ(recovered.status, 0) << recovered.err;

  run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(1, 1), "DOOM.ZIP     [8] the game\r\n", "after the recovery");
  EXPECT_EQ(b.Log("FD1.HIS"), LogOf({kA}) + LogOf({kB}));
  EXPECT_EQ(b.Log("FD2.HIS"), LogOf({kDoom}));
  EXPECT_FALSE(b.HasLog("FD1.LOG"));
  EXPECT_FALSE(b.HasLog("FD2.LOG"));
}

TEST(TallyScript, NothingIsMovedWhenARunCannotStart) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string message;
  };
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA});
  const std::vector<Case> cases = {
      {"no such program", {{"TALLYMAN", "/no/such/tallyman"}}, "is not found"},
      {"an output that cannot be written",
       {{"TALLY_OUTPUT", b.board.Host("FD/FD.LOG/tallyman.log")}},
       "cannot append to"},
      {"no log directory", {{"TALLY_LOGS", b.board.Host("NOWHERE")}}, "is not there"},
  };
  for (const Case& c : cases) {
    ProgramRun run = b.Tally(c.env);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(b.Log("FD.LOG"), LogOf({kA})) << c.name;
    EXPECT_FALSE(b.HasLog("FD.TLY")) << c.name;
    EXPECT_FALSE(b.HasLog("FD.HIS")) << c.name;
    b.ExpectLists(kUtil, kGames, c.name);
  }
}

// A board user without root: the program and the script found on PATH, the
// output in the user's own state directory, the lists left to the user.
TEST(TallyScript, ABoardUserWithoutRootRunsItToo) {
  if (geteuid() != 0) GTEST_SKIP() << "running the script as another user needs root";
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA, kDoom});
  TempDir home, bin;
  for (const std::string& dir : {b.board.root.path(), home.path(), bin.path()}) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  std::filesystem::copy_file(TALLYMAN_BIN, bin / "tallyman");
  std::filesystem::copy_file(kScript, bin / "tally.sh");
  auto giveToNobody = [](const std::string& top) {
    ASSERT_EQ(chown(top.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
  };
  giveToNobody(b.board.root.path());
  giveToNobody(home.path());

  auto tallyAsNobody = [&](const std::string& homeDir) {
    ProgramOptions options;
    options.argv = {"sh", "tally.sh", "-b", b.board.root.path()};
    options.cwd = bin.path();
    options.user = kNobody;
    options.env = {{"PATH", bin.path() + ":/usr/bin:/bin"}, {"HOME", homeDir}};
    return RunProgram(options);
  };

  // Without a home to write its output to, it refuses before it moves anything.
  ProgramRun run = tallyAsNobody("/nonexistent");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot append to /nonexistent/.local/state/tallyman.log"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(b.Log("FD.LOG"), LogOf({kA, kDoom}));

  // The log directory is root's: it cannot move the log aside, and says so.
  ASSERT_EQ(chown(b.board.Host("FD").c_str(), 0, 0), 0);
  run = tallyAsNobody(home.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no write permission"), std::string::npos) << run.err;
  EXPECT_EQ(b.Log("FD.LOG"), LogOf({kA, kDoom}));
  EXPECT_FALSE(b.HasLog("FD.TLY"));
  ASSERT_EQ(chown(b.board.Host("FD").c_str(), kNobody, kNobody), 0);

  run = tallyAsNobody(home.path());
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(1, 0), "DOOM.ZIP     [8] the game\r\n", "as nobody");
  EXPECT_EQ(b.Log("FD.HIS"), LogOf({kA, kDoom}));
  const std::string output = home / ".local/state/tallyman.log";
  EXPECT_NE(ReadFileBytes(output).find(Echo(kDoom)), std::string::npos);
  for (const std::string& file : {output, b.board.List("FILES/UTIL"), b.board.Host("FD/FD.HIS")}) {
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_uid, kNobody) << file;
  }
}

}  // namespace
