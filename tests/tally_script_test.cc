// The after-mail-session script of examples/ end to end: the real script, run
// by sh, with the built tallyman and tallyman-check, on a board in a
// temporary directory. Each request is counted exactly once, whatever stops
// the script: a stop, a kill at any moment, a failed run whose list is then
// recovered as the manual page says; a run the check says would stop is not
// started; text tallyman would not read is set aside with the way to count
// it; nothing is lost in silence; as root it works as the owner of the log
// directory and follows no link; everything it says on standard error is
// shown safely.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/launch.h"
#include "tests/support/log_lines.h"
#include "tests/support/name_swapper.h"
#include "tests/support/output.h"
#include "tests/support/outsider_lock.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kScript = std::string(TALLYMAN_SOURCE_DIR) + "/examples/tally.sh";

const std::string kUtil = "A.ZIP        [1] first\r\nB.ZIP        second\r\n";
const std::string kGames = "DOOM.ZIP     [7] the game\r\n";
const std::string kA = "C:\\FILES\\UTIL\\A.ZIP", kB = "C:\\FILES\\UTIL\\B.ZIP";
const std::string kDoom = "C:\\FILES\\GAMES\\DOOM.ZIP";

using Env = std::vector<std::pair<std::string, std::string>>;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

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
  // The names in board/FD, in order.
  std::vector<std::string> LogDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(board.Host("FD"))) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ProgramOptions Options(const Env& extra = {}, const std::vector<std::string>& args = {}) const {
    ProgramOptions options;
    options.argv = {"/bin/sh", kScript};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = {{"TALLY_BOARD", board.root.path()},
                   {"TALLY_OUTPUT", Output()},
                   {"TALLYMAN", TALLYMAN_BIN},
                   {"TALLYMAN_DEFAULTS", state / "no-settings"}};
    options.env.insert(options.env.end(), extra.begin(), extra.end());
    return options;
  }
  ProgramRun Tally(const Env& extra = {}, const std::vector<std::string>& args = {}) const {
    return RunProgram(Options(extra, args));
  }
  // The size of the journal of FD.TLY, 0 when there is none.
  off_t JournalSize() const {
    struct stat st;
    return stat(board.Host("FD/FD.JNL").c_str(), &st) == 0 ? st.st_size : 0;
  }
  std::pair<std::string, std::string> Lists() const {
    return {board.Get("FILES/UTIL/FILES.BBS"), board.Get("FILES/GAMES/FILES.BBS")};
  }
  void ExpectLists(const std::string& util, const std::string& games, const std::string& what) {
    EXPECT_EQ(board.Get("FILES/UTIL/FILES.BBS"), util) << what;
    EXPECT_EQ(board.Get("FILES/GAMES/FILES.BBS"), games) << what;
  }
};

// The lists of a fresh board after tallyman itself counted each of `logs`.
std::pair<std::string, std::string> CleanRun(const std::vector<std::string>& logs) {
  ScriptBoard clean;
  for (const std::string& log : logs) {
    clean.board.Put("FD/FD.LOG", log);
    ToolRun run = RunTool(clean.board.Options());
    EXPECT_EQ(run.status, 0) << run.err;
  }
  return clean.Lists();
}

// Every byte the script said is printable ASCII or a line end: control
// characters and other bytes are shown as \xNN (the runs' locale is C).
void ExpectShownSafely(const std::string& err, const std::string& what) {
  for (char c : err) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte == '\n' || (byte >= 32 && byte < 127))
        << what << ": a raw byte " << static_cast<int>(byte) << " in " << err;
  }
}

TEST(TallyScript, ALogIsCountedOnceHoweverOftenTheScriptRuns) {
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA, kA, kB});
  const std::string first = b.Log("FD.LOG");

  ProgramRun run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  b.ExpectLists(Util(2, 1), kGames, "after the first run");
  EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.HIS"});
  EXPECT_EQ(b.Log("FD.HIS"), first);
  // Three runs of tallyman (one list), one sign-on box for the log.
  const std::string output = ReadFileBytes(b.Output());
  EXPECT_NE(output.find(SignOnBox() + Echo(kA) + Echo(kA) + Echo(kB)), std::string::npos) << output;
  EXPECT_EQ(output.find(SignOnBox(), output.find(SignOnBox()) + 1), std::string::npos) << output;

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

TEST(TallyScript, TheLogsOfSeveralLinesAreCountedOneAfterAnotherInAnyCase) {
  ScriptBoard b;
  b.PutLog("FD1.LOG", {kA});
  b.PutLog("FD2.LOG", {kA, kDoom});
  b.PutLog("fd3.log", {kB});
  b.PutLog("Fd4.Log", {kDoom});

  ProgramRun run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(b.Lists(), CleanRun({LogOf({kA}), LogOf({kA, kDoom}), LogOf({kB}), LogOf({kDoom})}));
  // Each log's history in the case of its extension.
  EXPECT_EQ(b.LogDirectory(),
            (std::vector<std::string>{"FD1.HIS", "FD2.HIS", "Fd4.his", "fd3.his"}));
  EXPECT_EQ(b.Log("FD2.HIS"), LogOf({kA, kDoom}));
  EXPECT_EQ(b.Log("fd3.his"), LogOf({kB}));
  // One run of tallyman for each log, in the order of their names.
  const std::string output = ReadFileBytes(b.Output());
  const size_t one = output.find("from FD1.LOG)\n"), two = output.find("from FD2.LOG)\n"),
               four = output.find("from Fd4.Log)\n"), three = output.find("from fd3.log)\n");
  ASSERT_NE(three, std::string::npos) << output;
  EXPECT_LT(one, two);
  EXPECT_LT(two, four);
  EXPECT_LT(four, three);
  EXPECT_NE(output.find(SignOnBox() + Echo(kA) + Echo(kDoom), two), std::string::npos) << output;
}

// A log of `count` requests for the three files of the board, in an order
// that mixes the two lists, a list often twice in a row.
std::string ManyRequests(int count) {
  std::vector<std::string> sent;
  unsigned pick = 7;
  for (int i = 0; i < count; ++i) {
    pick = pick * 1103515245u + 12345u;
    const unsigned which = (pick >> 16) % 3;
    sent.push_back(which == 0 ? kA : which == 1 ? kB : kDoom);
  }
  return LogOf(sent);
}

// The first `lines` lines of a log of CR LF lines.
std::string FirstLines(const std::string& log, size_t lines) {
  size_t at = 0;
  for (size_t i = 0; i < lines; ++i) at = log.find("\r\n", at) + 2;
  return log.substr(0, at);
}

// The number after `before` in `text`, 0 when there is none.
size_t NumberAfter(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + before.size()));
}

// A list directory's rewrite that was cut off, recovered as the manual page
// says: the old list alone is renamed back; beside a new one, the shorter
// new list gives way to the old one, a complete one is kept.
void RecoverAsTheManualSays(const Board& board, const std::string& dir) {
  const std::string temp = board.Temp(dir), list = board.List(dir);
  if (!PathExists(temp)) return;
  if (!PathExists(list)) {
    std::filesystem::rename(temp, list);
    return;
  }
  const std::string old = ReadFileBytes(temp), now = ReadFileBytes(list);
  const bool whole =
      std::count(now.begin(), now.end(), '\n') == std::count(old.begin(), old.end(), '\n') &&
      now.ends_with("\r\n");
  if (whole) {
    std::filesystem::remove(temp);
  } else {
    std::filesystem::rename(temp, list);
  }
}

// Gives `top` and everything in it to nobody, links included.
void GiveToNobody(const std::string& top) {
  ASSERT_EQ(chown(top.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
}

// systemctl stop, a shutdown, a hangup, Ctrl-C: the signal reaches the whole
// process group while the script counts. The run at work finishes, the
// script says how far the log was counted and ends by the signal; the lists
// hold exactly the requests it names, and the next start counts the rest.
// Run as root over a board user's logs, the user's shell stops so, and root
// ends by the same signal.
TEST(TallyScript, AStopLetsTheRunAtWorkFinishAndTheNextStartCountsTheRest) {
  const std::string log = ManyRequests(200);
  struct Case {
    int signal;
    bool boardUsers;
  };
  for (const Case& c :
       {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, false}, Case{SIGTERM, true}}) {
    const int signal = c.signal;
    const std::string name = std::string(strsignal(signal)) + (c.boardUsers ? ", as root" : "");
    if (c.boardUsers && geteuid() != 0) {
      std::printf("a run as root over a board user's logs needs root: not tried\n");
      continue;
    }
    ScriptBoard b;
    b.board.Put("FD/FD.LOG", log);
    if (c.boardUsers) GiveToNobody(b.board.root.path());
    // Once a few runs of tallyman are in the journal.
    ProgramRun run =
        RunProgramSignalled(b.Options(), signal, [&] { return b.JournalSize() > 400; });
    ASSERT_TRUE(run.signalled) << name << ": the script ended first: " << run.err;
    EXPECT_EQ(run.status, 128 + signal) << name << ": " << run.err;
    const std::string said = "tally.sh: stopped by SIG";
    ASSERT_EQ(run.err.rfind(said, 0), 0u) << name << ": " << run.err;
    const size_t next = NumberAfter(run.err, " before line ");
    ASSERT_GT(next, 1u) << name << ": " << run.err;
    EXPECT_NE(run.err.find("the rest stays uncounted as FD.TLY, and the next start counts it\n"),
              std::string::npos)
        << name << ": " << run.err;
    EXPECT_EQ(b.Lists(), CleanRun({FirstLines(log, next - 1)})) << name << ": " << run.err;
    EXPECT_EQ(b.LogDirectory(), (std::vector<std::string>{"FD.JNL", "FD.TLY"})) << name;

    run = b.Tally();
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(b.Lists(), CleanRun({log})) << name;
    EXPECT_EQ(b.Log("FD.HIS"), log) << name;
    EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.HIS"}) << name;
  }
}

// SIGKILL to the whole group, at many moments of the counting and of the
// starts around it, and a start again after each: every request is counted
// exactly once. A kill in the middle of a rewrite leaves FILES.$$$: the next
// start changes nothing and says so, the sysop recovers the list as the
// manual page says, and the start after tells from the list whether the
// request was counted. The requests that will not count, on a drive with no
// variable, are set apart exactly once.
TEST(TallyScript, KilledAtAnyMomentItCountsEveryRequestOnce) {
  const std::string offDrive = LogOf({"E:\\FILES\\X.ZIP"});
  const std::string log = ManyRequests(70) + offDrive + ManyRequests(80) + offDrive;
  ScriptBoard b;
  b.board.Put("FD/FD.LOG", log);
  const int afterGrowth[] = {0, 1, 2, 3, 5, 8, 12, 17, 25};
  // Added to every moment when starts make no progress, as under a
  // sanitizer, where each run of tallyman takes longer.
  int slack = 0, stuck = 0;
  auto counted = b.Lists();
  int starts = 0, killedCounting = 0, cutRewrites = 0;
  // Under a sanitizer a start killed soon after its journal grew counts
  // little, and the counting takes well over a hundred starts: what ends the
  // test is a run of starts that make no progress, by then with seconds
  // before each kill, the bound on all of them only a backstop.
  int sinceProgress = 0;
  for (;; ++starts) {
    ASSERT_LT(sinceProgress, 60) << "the counting makes no progress";
    ASSERT_LT(starts, 1000) << "the counting goes on for ever";
    // Most starts are killed a few milliseconds after their journal grew,
    // every fourth at a moment of its own from the start.
    const off_t before = b.JournalSize();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point grown{};
    const int delay = afterGrowth[static_cast<size_t>(starts) % std::size(afterGrowth)] + slack;
    const bool fromStart = starts % 4 == 3;
    ProgramRun run = RunProgramSignalled(b.Options(), SIGKILL, [&] {
      const auto now = std::chrono::steady_clock::now();
      if (fromStart)
        return now - start >= std::chrono::milliseconds(20 + 37 * starts % 400 + slack);
      if (grown == std::chrono::steady_clock::time_point{} && b.JournalSize() > before) grown = now;
      return grown != std::chrono::steady_clock::time_point{} &&
             now - grown >= std::chrono::milliseconds(delay);
    });
    // A start that counted the log to its end: 1 when its part of the log
    // held a request set apart, 0 when the part an earlier start left did not.
    if (run.status == 0 || run.status == 1) break;
    if (run.status == 128 + SIGKILL) {
      killedCounting += fromStart ? 0 : 1;
    } else {
      // A rewrite was cut off: nothing is done until the list is recovered.
      ASSERT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find("was being counted when an earlier start ended"), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("FILES.$$$ AND RECOVERY"), std::string::npos) << run.err;
      ++cutRewrites;
      RecoverAsTheManualSays(b.board, "FILES/UTIL");
      RecoverAsTheManualSays(b.board, "FILES/GAMES");
    }
    // A kill between the rename and the new list's create leaves no list
    // until the next start stops for its recovery: that is no progress.
    if (b.board.Has("FILES/UTIL/FILES.BBS") && b.board.Has("FILES/GAMES/FILES.BBS") &&
        b.Lists() != counted) {
      counted = b.Lists();
      stuck = 0;
      sinceProgress = 0;
      slack /= 2;
      continue;
    }
    ++sinceProgress;
    if (++stuck >= 3) {
      slack = std::min(4000, std::max(5, slack * 2));
      stuck = 0;
    }
  }
  EXPECT_GT(killedCounting, 0) << "no start was killed while it counted";
  EXPECT_EQ(b.Lists(), CleanRun({log}))
      << starts << " starts, " << cutRewrites << " rewrites cut off";
  EXPECT_EQ(b.Log("FD.HIS"), log);
  EXPECT_EQ(b.Log("FD.MND"), offDrive + offDrive);
  EXPECT_EQ(b.LogDirectory(), (std::vector<std::string>{"FD.HIS", "FD.MND"}));
}

// A list reached by two paths, through a link inside the drive, is one list
// to the journal: a run never takes two requests for it, so that its inode
// tells of each. (A run of tallyman that renames a list twice is killed.)
TEST(TallyScript, AListReachedByTwoPathsIsOneListToTheJournal) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  ScriptBoard b;
  ASSERT_EQ(symlink("UTIL", b.board.Host("FILES/ALIAS").c_str()), 0);
  const std::string log = LogOf({kA, "C:\\FILES\\ALIAS\\B.ZIP", kA});
  b.board.Put("FD/FD.LOG", log);
  ProgramOptions traced = b.Options({kTracedRunEnv});
  traced.argv = {StracePath(),
                 "-f",
                 "-qq",
                 "-o",
                 "/dev/null",
                 "-e",
                 "trace=renameat2",
                 "-e",
                 "inject=renameat2:signal=SIGKILL:when=2",
                 "/bin/sh",
                 kScript};
  ProgramRun run = RunProgram(traced);
  EXPECT_EQ(run.status, 0) << run.err;
  run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(2, 1), kGames, "A twice, B once through the link");
  EXPECT_EQ(b.Log("FD.HIS"), log);
}

// Where tallyman-check says the run would stop, no run starts: the log stays
// uncounted, the reason is named, the status is 2, and once the cause is
// gone the next start counts it all.
TEST(TallyScript, ARunTheCheckSaysWouldStopIsNotStarted) {
  struct Case {
    const char* name;
    void (*fault)(const Board& board);
    void (*mend)(const Board& board);
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a left-over FILES.$$$",
       [](const Board& board) { board.Put("FILES/GAMES/FILES.$$$", kGames); },
       [](const Board& board) { std::filesystem::remove(board.Temp("FILES/GAMES")); },
       "/FILES/GAMES/FILES.$$$ is there, left by an earlier run"},
      {"a read-only list",
       [](const Board& board) { chmod(board.List("FILES/GAMES").c_str(), 0444); },
       [](const Board& board) { chmod(board.List("FILES/GAMES").c_str(), 0644); },
       "the list has no owner-write bit"},
  };
  const std::string log = LogOf({kA, kDoom, kB});
  for (const Case& c : cases) {
    ScriptBoard b;
    c.fault(b.board);
    b.board.Put("FD/FD.LOG", log);
    b.PutLog("FD2.LOG", {kA});
    ProgramRun run = b.Tally();
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("tally.sh: line 2 of " + b.board.Host("FD/FD.TLY") +
                           " (uncounted, moved aside from FD.LOG): tallyman's run would stop "
                           "there: "),
              std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("Nothing of it was counted: it stays uncounted as FD.TLY"),
              std::string::npos)
        << c.name << ": " << run.err;
    ExpectShownSafely(run.err, c.name);
    b.ExpectLists(kUtil, kGames, c.name);
    EXPECT_EQ(b.Log("FD.TLY"), log) << c.name;
    EXPECT_FALSE(b.HasLog("FD.HIS")) << c.name;
    // The logs after it wait.
    EXPECT_EQ(b.Log("FD2.LOG"), LogOf({kA})) << c.name;

    c.mend(b.board);
    run = b.Tally();
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(b.Lists(), CleanRun({log, LogOf({kA})})) << c.name;
    EXPECT_EQ(b.LogDirectory(), (std::vector<std::string>{"FD.HIS", "FD2.HIS"})) << c.name;
  }
}

// `options` run under strace, every write to each of `paths` failing as on
// a full disk.
ProgramOptions WithDiskFullFor(ProgramOptions options, const std::vector<std::string>& paths) {
  std::vector<std::string> argv = {StracePath(), "-f", "-qq", "-o", "/dev/null"};
  for (const std::string& path : paths) argv.insert(argv.end(), {"-P", path});
  // A small list's block goes out in one gathered write.
  argv.insert(argv.end(), {"-e", "trace=write,writev", "-e", "inject=write,writev:error=ENOSPC"});
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = std::move(argv);
  return options;
}

// A run that fails all the same, the disk full as the new list is written:
// tallyman's status, the FILES.$$$ recovery named, nothing to delete by hand;
// once the list is recovered, the next start counts exactly what was not.
TEST(TallyScript, AFailedRunIsRecoveredAsTheManualSaysAndTheRestCountedOnce) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  ScriptBoard b;
  // An area whose name the terminal would take for a control: the standard
  // error line of tallyman names it, shown safely.
  const std::string area = "FILES/G\x9b";
  const std::string doom = "C:\\FILES\\G\x9b\\DOOM.ZIP";
  b.board.PutList(area, kGames);
  const std::string log = LogOf({kA, kDoom, kB, doom, kA});
  b.board.Put("FD/FD.LOG", log);
  // Every rewrite of that list finds the disk full, and so does every file
  // of the work directory the script may keep tallyman's message in.
  ProgramRun run = RunProgram(WithDiskFullFor(
      b.Options({kTracedRunEnv}), {b.board.List(area), b.board.Host("FD/TALLY.WRK/ERR")}));
  EXPECT_EQ(run.status, 2) << run.err;
  ExpectShownSafely(run.err, "a full disk");
  EXPECT_NE(run.err.find("tally.sh: tallyman ended with status 2 at line 4 of " +
                         b.board.Host("FD/FD.TLY") + " (uncounted, moved aside from FD.LOG): "),
            std::string::npos)
      << run.err;
  // tallyman's own message, shown safely, and the FILES.$$$ it left.
  EXPECT_NE(run.err.find(" C:\\FILES\\G\\x9B\\FILES.BBS (" +
                         Replace(b.board.List(area), "\x9b", "\\x9B") + "): "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Disk full"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(Replace(b.board.Temp(area), "\x9b", "\\x9B") +
                         " is left: recover the list as man tallyman says under FILES.$$$ AND"),
            std::string::npos)
      << run.err;
  EXPECT_NE(ReadFileBytes(b.Output()).find("Disk full"), std::string::npos);
  EXPECT_EQ(run.err.find("delete"), std::string::npos) << run.err;
  EXPECT_TRUE(PathExists(b.board.Temp(area)));
  EXPECT_EQ(b.Log("FD.TLY"), log);

  // Until the list is recovered, a start changes nothing.
  const std::string shortList = b.board.Get(area + "/FILES.BBS");
  run = b.Tally();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("line 4 of " + b.board.Host("FD/FD.TLY") +
                         " (uncounted, left by an earlier start) was being counted"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(b.board.Get(area + "/FILES.BBS"), shortList);
  EXPECT_EQ(b.board.Get("FILES/UTIL/FILES.BBS"), Util(1, 1));

  RecoverAsTheManualSays(b.board, area);
  run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(b.board.Get("FILES/UTIL/FILES.BBS"), Util(2, 1));
  EXPECT_EQ(b.board.Get(area + "/FILES.BBS"), "DOOM.ZIP     [8] the game\r\n");
  EXPECT_EQ(b.board.Get("FILES/GAMES/FILES.BBS"), "DOOM.ZIP     [8] the game\r\n");
  EXPECT_EQ(b.Log("FD.HIS"), log);
  EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.HIS"});
}

// A journal that cannot be written, when it is begun or when a run is
// noted in it: the system's reason is named, nothing is counted past it,
// and the next start counts the log once.
TEST(TallyScript, AJournalThatCannotBeWrittenIsNamedWithTheSystemsReason) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* when;  // the journal is begun, or one an earlier start began goes on
    std::string said;
  };
  const std::vector<Case> cases = {
      {"begun",
       "tally.sh: cannot write the journal FD/FD.JNL (No space left on device): FD.TLY "
       "stays uncounted\n"},
      {"going on",
       "tally.sh: cannot write the journal FD/FD.JNL, or look at the lists of the "
       "requests from line 1 on (No space left on device): from that line on, "
       "FD.TLY stays uncounted for the next start\n"},
  };
  const std::string log = LogOf({kA, kDoom, kB});
  for (const Case& c : cases) {
    ScriptBoard b;
    if (c.when == std::string("begun")) {
      b.board.Put("FD/FD.LOG", log);
    } else {
      // A log moved aside by a start that ended before its first run.
      b.board.Put("FD/FD.TLY", log);
      struct stat st;
      ASSERT_EQ(stat(b.board.Host("FD/FD.TLY").c_str(), &st), 0);
      b.board.Put("FD/FD.JNL", "log " + std::to_string(st.st_ino) + "\n");
    }
    // Every write to the journal finds the disk full.
    ProgramRun run = RunProgram(WithDiskFullFor(b.Options(), {b.board.Host("FD/FD.JNL")}));
    EXPECT_EQ(run.status, 2) << c.when << ": " << run.err;
    EXPECT_EQ(run.err, Replace(c.said, "FD/", b.board.Host("FD") + "/")) << c.when;
    b.ExpectLists(kUtil, kGames, c.when);
    EXPECT_EQ(b.Log("FD.TLY"), log) << c.when;

    run = b.Tally();
    ASSERT_EQ(run.status, 0) << c.when << ": " << run.err;
    EXPECT_EQ(b.Lists(), CleanRun({log})) << c.when;
    EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.HIS"}) << c.when;
  }
}

// A tallyman that takes a fiftieth of a second more for each run, beside
// the built tallyman-check, in `dir`: a start that lasts some seconds.
std::string SlowTallyman(const TempDir& dir) {
  const std::string program = dir / "tallyman";
  WriteFileBytes(program, "#!/bin/sh\nsleep 0.02\nexec " + std::string(TALLYMAN_BIN) + " \"$@\"\n");
  EXPECT_EQ(chmod(program.c_str(), 0755), 0);
  std::filesystem::create_symlink(TALLYMAN_CHECK_BIN, dir / "tallyman-check");
  return program;
}

// The DOSBox loop as the board's user and root's cron, each with an output
// file of its own: the second start waits for the first (one that lasts
// longer than the wait before it is told) and says so, and every request is
// counted once.
TEST(TallyScript, TwoStartsNeverWorkOnOneLogAtOnce) {
  ScriptBoard b;
  const std::string log = ManyRequests(200);
  b.board.Put("FD/FD.LOG", log);
  TempDir bin;
  const std::string slow = SlowTallyman(bin);
  ProgramRun first, second;
  std::thread firstStart([&] { first = b.Tally({{"TALLYMAN", slow}}); });
  while (b.JournalSize() == 0 && !b.HasLog("FD.HIS")) usleep(1000);
  second = b.Tally({{"TALLY_OUTPUT", b.state / "other.log"}});
  firstStart.join();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("tally.sh: another start of tally.sh (process "), std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find(") is at work on the logs in " + b.board.Host("FD") +
                            ": this one waits until it ends, up to 60 seconds\n"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(b.Lists(), CleanRun({log}));
  EXPECT_EQ(b.Log("FD.HIS"), log);
}

TEST(TallyScript, ACountedLogThatCannotJoinItsHistoryIsKeptApartAndNotCountedAgain) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA});
  b.PutLog("FD2.LOG", {kDoom});
  b.board.Put("FD/FD.HIS", LogOf({kB}));
  // Every write to the history fails, as on a full disk.
  ProgramOptions traced;
  traced.argv = {StracePath(),
                 "-f",
                 "-qq",
                 "-o",
                 "/dev/null",
                 "-P",
                 b.board.Host("FD/FD.HIS"),
                 "-e",
                 "trace=write",
                 "-e",
                 "inject=write:error=ENOSPC",
                 "/bin/sh",
                 kScript};
  traced.env = {{"TALLY_BOARD", b.board.root.path()},
                {"TALLY_OUTPUT", b.Output()},
                {"TALLYMAN", TALLYMAN_BIN},
                {"TALLYMAN_DEFAULTS", b.state / "no-settings"},
                kTracedRunEnv};
  ProgramRun run = RunProgram(traced);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(b.board.Host("FD/FD.CTD") + " (counted) could not go to FD.HIS"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(b.Log("FD.CTD"), LogOf({kA}));
  EXPECT_EQ(b.Log("FD.HIS"), LogOf({kB}));
  EXPECT_FALSE(b.HasLog("FD.TLY"));
  EXPECT_EQ(b.Log("FD2.LOG"), LogOf({kDoom}));
  b.ExpectLists(Util(1, 0), kGames, "counted once");

  // The next start appends it without counting it again.
  run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(b.Lists(), CleanRun({LogOf({kA}), LogOf({kDoom})}));
  EXPECT_EQ(b.Log("FD.HIS"), LogOf({kB, kA}));
  EXPECT_FALSE(b.HasLog("FD.CTD"));
}

// A start killed while a counted log goes to its history leaves FD.CTD, the
// history as far as the append went, and FD.HSZ with the size the history had
// before. The next start cuts the history back to that size and appends the
// log once; a FD.HSZ left after FD.CTD was removed is only taken away.
TEST(TallyScript, AStartKilledWhileALogJoinsItsHistoryLeavesItThereOnce) {
  const std::string before = LogOf({kB}), counted = LogOf({kA, kDoom});
  const std::string size = std::to_string(before.size()) + "\n";
  struct Case {
    const char* what;
    std::string his, hsz;
    bool ctd;
  } cases[] = {
      {"killed after the whole append", before + counted, size, true},
      {"killed in the middle of the append", before + counted.substr(0, 17), size, true},
      {"killed before the size was written", before, "", true},
      {"killed after FD.CTD was removed", before + counted, size, false},
  };
  for (const Case& c : cases) {
    ScriptBoard b;
    b.board.Put("FD/FD.HIS", c.his);
    b.board.Put("FD/FD.HSZ", c.hsz);
    if (c.ctd) b.board.Put("FD/FD.CTD", counted);
    b.PutLog("FD.LOG", {kB});
    const ProgramRun run = b.Tally();
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(b.Log("FD.HIS"), (c.ctd ? before + counted : c.his) + before) << c.what;
    EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.HIS"}) << c.what;
    b.ExpectLists(Util(0, 1), kGames, c.what);
  }
  // With no log after it, a FD.HSZ left alone is taken away all the same.
  ScriptBoard b;
  b.board.Put("FD/FD.HIS", before + counted);
  b.board.Put("FD/FD.HSZ", size);
  const ProgramRun run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(b.Log("FD.HIS"), before + counted);
  EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.HIS"});
}

// tallyman's output cannot be written: the counts are made all the same, and
// the script says so and ends with status 1.
TEST(TallyScript, AnOutputThatCannotBeWrittenLosesNoCount) {
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA, kDoom});
  ProgramRun run = b.Tally({{"TALLY_OUTPUT", "/dev/full"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tally.sh: the output of tallyman's run on " + b.board.Host("FD/FD.TLY") +
                         " (uncounted, moved aside from FD.LOG) was lost (No space left on "
                         "device)\n");
  EXPECT_EQ(b.Lists(), CleanRun({LogOf({kA, kDoom})}));
  EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.HIS"});
}

TEST(TallyScript, ALogStillOpenForWritingIsLeftForTheNextStart) {
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA});
  b.PutLog("FD2.LOG", {kB});
  // This process holds FD.LOG open as the mailer would, FD2.LOG only for reading.
  const int writer = open(b.board.Host("FD/FD.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int reader = open(b.board.Host("FD/FD2.LOG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_GE(reader, 0);
  ProgramRun run = b.Tally();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "tally.sh: " + b.board.Host("FD/FD.LOG") +
                         " (uncounted) is still open for writing (process " +
                         std::to_string(getpid()) + "): it is left for the next start\n");
  EXPECT_EQ(b.Log("FD.LOG"), LogOf({kA}));
  EXPECT_EQ(b.Log("FD2.HIS"), LogOf({kB}));

  // Once the mailer has closed it, the next start counts it.
  close(writer);
  close(reader);
  run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(b.Lists(), CleanRun({LogOf({kA, kB})}));
  EXPECT_EQ(b.LogDirectory(), (std::vector<std::string>{"FD.HIS", "FD2.HIS"}));
}

// Requests that will not count for a reason the sysop did not choose are
// named first; the log is counted and goes to its history all the same, but
// their lines are set apart as FD.MND and the status is 1, so that cron
// mails it. Mended as the script says, the next start counts exactly them.
TEST(TallyScript, RequestsThatWillNotCountForAReasonNotChosenAreNamedAndSetApart) {
  ScriptBoard b;
  b.board.Put("FILES/NOLIST/README.TXT", "x");
  ASSERT_EQ(symlink("/tmp", b.board.Host("FILES/OUT").c_str()), 0);
  const std::string x = "E:\\FILES\\X.ZIP", y = "C:\\NOWHERE\\Y.ZIP";
  const std::string readme = "C:\\FILES\\NOLIST\\README.TXT", z = "C:\\FILES\\OUT\\Z.ZIP";
  const std::string log = LogOf({kA, x, y, readme, z, "C:\\FILES\\UTIL\\NEW.ZIP", y});
  b.board.Put("FD/FD.LOG", log);
  ProgramRun run = b.Tally();
  ASSERT_EQ(run.status, 1) << run.err;
  // One line each, in the log's order, with tallyman-check's reason; a file
  // the list does not name is the operator's choice and gets none. Then the
  // line that says what became of them.
  const std::string what = " of FD.TLY (uncounted, moved aside from FD.LOG): ";
  const std::string fd = b.board.Host("FD");
  const std::vector<std::string> expected = {
      "tally.sh: line 2" + what + x + " will not count: drive E: ",
      "tally.sh: line 3" + what + y + " will not count: no directory ",
      "tally.sh: line 4" + what + readme + " will not count: no FILES.BBS ",
      "tally.sh: line 5" + what + z + " will not count: the link ",
      "tally.sh: line 7" + what + y + " will not count: no directory ",
      "tally.sh: 5 requests of " + fd +
          "/FD.TLY (uncounted, moved aside from FD.LOG) will not count, for the reasons above: "
          "their log lines are set apart in FD.MND (and go to FD.HIS with the rest of the log). "
          "Once that is mended, rename FD.MND FD.TLY when no FD.TLY is there (mv -n FD.MND FD.TLY "
          "in " +
          fd + "): the next start counts them",
  };
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = run.err.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(run.err.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), expected.size()) << run.err;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
  }
  EXPECT_EQ(lines.back(), expected.back());
  EXPECT_EQ(b.Lists(), CleanRun({log}));
  EXPECT_EQ(b.Log("FD.HIS"), log);
  EXPECT_EQ(b.Log("FD.MND"), LogOf({x, y, readme, z, y}));

  // Drive E and C:\NOWHERE mended, the lines set apart are counted; those
  // still not mended are set apart again, and nothing else is counted twice.
  b.board.PutList("E/FILES", "X.ZIP        [4] x\r\n");
  b.board.PutList("NOWHERE", "Y.ZIP        [9] y\r\n");
  ProgramOptions mend;
  mend.argv = {"/bin/sh", "-c", "mv -n FD.MND FD.TLY"};
  mend.cwd = fd;
  ASSERT_EQ(RunProgram(mend).status, 0);
  const std::string apart = b.Log("FD.TLY");
  const Env driveE = {{"TALLYMAN_DRIVE_E", b.board.Host("E")}};
  run = b.Tally(driveE);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("tally.sh: 2 requests of " + fd +
                         "/FD.TLY (uncounted, left by an earlier start) will not count"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(b.board.Get("E/FILES/FILES.BBS"), "X.ZIP        [5] x\r\n");
  EXPECT_EQ(b.board.Get("NOWHERE/FILES.BBS"), "Y.ZIP        [11] y\r\n");
  EXPECT_EQ(b.Lists(), CleanRun({log}));
  EXPECT_EQ(b.Log("FD.MND"), LogOf({readme, z}));
  EXPECT_EQ(b.Log("FD.HIS"), log + apart);

  // With nothing to set apart, the status is 0 again.
  b.PutLog("FD.LOG", {kA});
  run = b.Tally(driveE);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// The package's /etc/default/tallyman: the script's lines, then tallyman-binkd's.
std::string PackageSettings() {
  const std::string packaging = std::string(TALLYMAN_SOURCE_DIR) + "/packaging/";
  return ReadFileBytes(packaging + "tallyman.default") + "\n" +
         ReadFileBytes(packaging + "tallyman-binkd.default");
}

// Log text tallyman would not read as it stands is set aside, uncounted, as
// FD.UNR, and the script says how to count it: the text after a Ctrl-Z, a
// log of LF line ends, the lines from a marked line of neither layout on.
// Done as it says, the next start counts exactly those lines.
TEST(TallyScript, TextTallymanWouldNotReadIsSetAsideWithTheWayToCountIt) {
  struct Case {
    const char* name;
    std::string log;
    int status;
    std::string said, history, unread;
    std::string mend;  // the sysop's command in the log directory, as the message says
  };
  const std::string broken = "*a line FrontDoor never wrote\r\n";
  const std::string lf = Replace(LogOf({kA, kB}), "\r\n", "\n");
  const std::string renamed = "mv -n FD.UNR FD.TLY in ";
  const std::vector<Case> cases = {
      {"a Ctrl-Z", LogOf({kA}) + "\x1a" + LogOf({kB}), 0,
       "line 2 of TLY holds a Ctrl-Z, where tallyman stops reading: the " +
           std::to_string(LogOf({kB}).size()) + " bytes after it are kept uncounted as FD.UNR",
       LogOf({kA}), LogOf({kB}), "mv -n FD.UNR FD.TLY"},
      {"LF line ends", lf, 0,
       "TLY has lines that end in a line feed alone, not CR LF: tallyman would read it as one "
       "line and count nothing. It is kept uncounted as FD.UNR. To count it, give its lines CR "
       "LF ends (sed -i 's/$/\\r/' FD.UNR)",
       "", lf, "sed -i 's/$/\\r/' FD.UNR && mv -n FD.UNR FD.TLY"},
      {"a marked line of neither layout", LogOf({kA}) + broken + LogOf({kB}), 1,
       "line 2 of TLY: a marked line with \"n\" in column 12 is of neither FrontDoor layout",
       LogOf({kA}), broken + LogOf({kB}), "sed -i 1d FD.UNR && mv -n FD.UNR FD.TLY"},
  };
  for (const Case& c : cases) {
    ScriptBoard b;
    b.board.Put("FD/FD.LOG", c.log);
    ProgramRun run = b.Tally();
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    const std::string tly = b.board.Host("FD/FD.TLY") + " (uncounted, moved aside from FD.LOG)";
    EXPECT_NE(run.err.find(Replace(c.said, "TLY", tly)), std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(renamed + b.board.Host("FD") + "): the next start counts it\n"),
              std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_EQ(b.Log("FD.HIS"), c.history) << c.name;
    EXPECT_EQ(b.Log("FD.UNR"), c.unread) << c.name;
    EXPECT_EQ(b.Lists(), CleanRun({c.history})) << c.name;

    ProgramOptions mend;
    mend.argv = {"/bin/sh", "-c", c.mend};
    mend.cwd = b.board.Host("FD");
    ASSERT_EQ(RunProgram(mend).status, 0) << c.name;
    const std::string mended = b.Log("FD.TLY");
    run = b.Tally();
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(b.Lists(), CleanRun({c.history, mended})) << c.name;
    EXPECT_EQ(b.Log("FD.HIS"), c.history + mended) << c.name;
    EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.HIS"}) << c.name;
  }
}

// Relative paths, every drive, and the settings file: in each case drive D
// counts too, as the board's TOP/board and its D/ are named.
TEST(TallyScript, EveryDriveAndSettingReachesTallymanAsTheSysopWroteIt) {
  struct Case {
    const char* name;
    std::string settings;  // the settings file; empty for none
    Env env;               // TOP is the directory the script starts in
    std::vector<std::string> args;
    std::string warnings;  // on standard error
  };
  const std::vector<Case> cases = {
      {"a relative board and drive", "", {{"TALLYMAN_DRIVE_D", "board/D"}}, {"-b", "board"}, ""},
      {"the board and drive D from the settings file, in the forms tallyman-binkd reads",
       "# tally.sh and tallyman-binkd\n\n  TALLY_BOARD = 'TOP/board'\n"
       "TALLYMAN_DRIVE_D=TOP/board/D  # the files\nTALLYMAN_BINKD_AREAS=/srv/areas\n"
       "TALLY_SHOUT=1\nnot a setting",
       {},
       {},
       "tally.sh: line 6 of TOP/tallyman: TALLY_SHOUT is no setting of tally.sh: passed over\n"
       "tally.sh: line 7 of TOP/tallyman is not NAME=value: passed over\n"},
      {"the lines a Debian user writes for a shell",
       "export TALLY_BOARD=TOP/board\n\texport  TALLYMAN_DRIVE_D=\"TOP/board/D\"\n",
       {},
       {},
       ""},
      {"the environment before the settings file",
       "TALLYMAN_DRIVE_D=/nowhere\nTALLY_BOARD=/nowhere\n",
       {{"TALLY_BOARD", "TOP/board"}, {"TALLYMAN_DRIVE_D", "TOP/board/D"}},
       {},
       ""},
      {"the package's settings file with lines of both programs made active",
       Replace(Replace(Replace(PackageSettings(), "#TALLY_BOARD=/srv/bbs", "TALLY_BOARD=TOP/board"),
                       "#TALLYMAN_DRIVE_D=/srv/files", "TALLYMAN_DRIVE_D=\"TOP/board/D\""),
               "#TALLYMAN_BINKD_LOG=", "TALLYMAN_BINKD_LOG="),
       {},
       {},
       ""},
  };
  for (const Case& c : cases) {
    TempDir top;
    auto here = [&](const std::string& text) { return Replace(text, "TOP", top.path()); };
    ScriptBoard b;
    std::filesystem::create_symlink(b.board.root.path(), top / "board");
    b.board.PutList("D/AREA", "Z.ZIP        [4] on drive D\r\n");
    b.PutLog("FD.LOG", {kA, "D:\\AREA\\Z.ZIP"});
    if (!c.settings.empty()) WriteFileBytes(top / "tallyman", here(c.settings));
    ProgramOptions options;
    options.argv = {"/bin/sh", kScript};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.cwd = top.path();
    options.env = {{"TALLY_OUTPUT", b.Output()},
                   {"TALLYMAN", TALLYMAN_BIN},
                   {"TALLYMAN_DEFAULTS", top / "tallyman"}};
    for (const auto& [name, value] : c.env) options.env.emplace_back(name, here(value));
    ProgramRun run = RunProgram(options);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, here(c.warnings)) << c.name;
    EXPECT_EQ(b.board.Get("D/AREA/FILES.BBS"), "Z.ZIP        [5] on drive D\r\n") << c.name;
    b.ExpectLists(Util(1, 0), kGames, c.name);
    EXPECT_EQ(b.Log("FD.HIS"), LogOf({kA, "D:\\AREA\\Z.ZIP"})) << c.name;
  }
}

// The help sums up every setting, as the README and the manual page say.
TEST(TallyScript, HelpGoesToStandardOutput) {
  ScriptBoard b;
  for (const std::string flag : {"-h", "--help"}) {
    ProgramRun run = b.Tally({}, {flag});
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_EQ(run.out.rfind("usage: tally.sh [-b BOARD] [-l LOGDIR] [-o OUTPUT]\n", 0), 0u) << flag;
    for (const std::string setting :
         {"-b  TALLY_BOARD ", "-l  TALLY_LOGS ", "-o  TALLY_OUTPUT ", " TALLY_NAMES ", " TALLYMAN ",
          " TALLYMAN_DRIVE_A ... TALLYMAN_DRIVE_Z ", " TALLYMAN_DEFAULTS ",
          "/etc/default/tallyman"}) {
      EXPECT_NE(run.out.find(setting), std::string::npos) << flag << ": " << setting;
    }
    EXPECT_EQ(run.err, "") << flag;
  }
  ProgramRun run = b.Tally({}, {"-\x1b"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("tally.sh: no option -\\x1B\n", 0), 0u) << run.err;
  ExpectShownSafely(run.err, "an option of an escape");
}

// Names and log text that a board user may plant reach a terminal only
// shown safely: the script's own lines and tallyman-check's reasons within
// them (tallyman's own line: a full disk, above).
TEST(TallyScript, WhatItSaysOnStandardErrorIsShownSafely) {
  ScriptBoard b;
  b.board.Put("FD/FD\x1b]0;PWNED\x07.LOG", LogOf({kA}));
  b.board.Put("FD/FD\xff.LOG", LogOf({kA}));
  // A directory whose name DOS refuses would end the run: none starts.
  b.board.PutList("FILES/E\x1b[2JX", kUtil);
  b.PutLog("FD.LOG", {"Q:\\\x1b[2J.ZIP", kA, "C:\\FILES\\E\x1b[2JX\\A.ZIP"});
  ProgramRun run = b.Tally();
  EXPECT_EQ(run.status, 2) << run.err;
  ExpectShownSafely(run.err, "planted names and paths");
  for (const std::string shown : {"FD\\x1B]0;PWNED\\x07.LOG is passed over",
                                  "FD\\xFF.LOG is passed over", "Q:\\\\x1B[2J.ZIP will not count",
                                  "line 3 of", "tallyman's run would stop there: Bad file name"}) {
    EXPECT_NE(run.err.find(shown), std::string::npos) << shown << " in " << run.err;
  }
  // The planted logs are left as they are.
  EXPECT_TRUE(b.board.Has("FD/FD\x1b]0;PWNED\x07.LOG"));
}

// In a UTF-8 locale text stays text, but for the C1 controls (U+0080 to
// U+009F), which a terminal obeys as it obeys ESC: U+009B is ESC [.
TEST(TallyScript, InAUtf8LocaleOnlyTextReachesTheTerminal) {
  ScriptBoard b;
  b.board.Put(
      "FD/FD\u00e9\xc2\x9b"
      "2J.LOG",
      LogOf({kA}));
  // tallyman-check shows a line feed in a sent path as the glyph of the PC
  // screen; the script shows it as every other control.
  b.PutLog("FD.LOG", {kA, "C:\\NOWHERE\nX\\A.ZIP"});
  ProgramRun run = b.Tally({{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(run.status, 1) << "a request that will not count: " << run.err;
  EXPECT_NE(
      run.err.find(" will not count, for the reason above: its log line is set apart in FD.MND"),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("FD\u00e9\\xC2\\x9B2J.LOG is passed over"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\xc2\x9b"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("C:\\NOWHERE\\x0AX\\A.ZIP will not count: no directory "
                         "\"C:\\NOWHERE\\x0AX\\\""),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("\u25d9"), std::string::npos) << run.err;
}

// The defaults a sysop takes: the board's log directory in any case, as
// every other name, and /dev/null for no settings file, also as root.
TEST(TallyScript, TheDefaultsWorkAsASysopExpects) {
  ScriptBoard b;
  std::filesystem::rename(b.board.Host("FD"), b.board.Host("fd"));
  b.board.Put("fd/fd.log", LogOf({kA}));
  ProgramRun run = b.Tally({{"TALLYMAN_DEFAULTS", "/dev/null"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  b.ExpectLists(Util(1, 0), kGames, "the logs in fd/");
  EXPECT_EQ(b.board.Get("fd/fd.his"), LogOf({kA}));
}

TEST(TallyScript, NothingIsMovedWhenARunCannotStart) {
  struct Case {
    const char* name;
    Env env;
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
      {"log names without an extension", {{"TALLY_NAMES", "FD*"}}, "have no extension"},
  };
  for (const Case& c : cases) {
    ProgramRun run = b.Tally(c.env);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.LOG"}) << c.name;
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
  std::filesystem::copy_file(TALLYMAN_CHECK_BIN, bin / "tallyman-check");
  std::filesystem::copy_file(kScript, bin / "tally.sh");
  GiveToNobody(b.board.root.path());
  GiveToNobody(home.path());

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

// Every name in a directory and what each holds (a link as its target), to
// show that nothing there changed.
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string path = entry.path();
    contents[path] = entry.is_symlink() ? "-> " + std::filesystem::read_symlink(path).string()
                                        : ReadFileBytes(path);
  }
  return contents;
}

// True when `dir` and every directory above it are root's and only root may
// write there (a sticky directory above, such as /tmp, aside).
bool RootsOwn(std::filesystem::path dir) {
  for (bool first = true;; first = false) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != 0) return false;
    if ((st.st_mode & 022) != 0 && (first || (st.st_mode & S_ISVTX) == 0)) return false;
    if (dir == dir.parent_path()) return true;
    dir = dir.parent_path();
  }
}

// Run by root over a board that a board user owns: all the work is the
// user's, the output root's; a link the user plants is never followed.
TEST(TallyScript, AsRootItWorksAsTheOwnerOfTheLogsAndFollowsNoLink) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root needs root";
  ScriptBoard b;
  if (!RootsOwn(b.state.path())) {
    GTEST_SKIP() << "the temporary directory " << b.state.path() << " is not root's alone";
  }
  TempDir rootOnly;
  WriteFileBytes(rootOnly / "secret", "S3CR3T bytes only root may read\n");
  WriteFileBytes(rootOnly / "crontab", "root's own file\n");
  b.PutLog("FD.LOG", {kA});
  GiveToNobody(b.board.root.path());
  const auto outside = Contents(rootOnly.path());

  struct Case {
    const char* name;
    std::string link, target;
  };
  const std::vector<Case> cases = {
      {"a history that leads to a root file", "FD.HIS", rootOnly / "crontab"},
      {"a history that leads nowhere", "FD.HIS", rootOnly / "new"},
      {"a log that leads to a root-only secret", "FD2.LOG", rootOnly / "secret"},
      {"an uncounted log that leads to a root-only secret", "FD3.TLY", rootOnly / "secret"},
  };
  for (const Case& c : cases) {
    const std::string link = b.board.Host("FD/" + c.link);
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
    ProgramRun run = b.Tally();
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, "tally.sh: " + link +
                           " is a symbolic link, which tally.sh never follows; nothing was "
                           "moved\n")
        << c.name;
    EXPECT_EQ(Contents(rootOnly.path()), outside) << c.name;
    EXPECT_EQ(b.Log("FD.LOG"), LogOf({kA})) << c.name;
    b.ExpectLists(kUtil, kGames, c.name);
    for (const auto& [path, bytes] : Contents(b.board.Host("FD"))) {
      EXPECT_EQ(bytes.find("S3CR3T"), std::string::npos) << c.name << ": " << path;
    }
    if (PathExists(b.Output())) {
      EXPECT_EQ(ReadFileBytes(b.Output()).find("S3CR3T"), std::string::npos) << c.name;
    }
    std::filesystem::remove(link);
  }

  // Without the links, the run is the board user's: every file it made is
  // the user's but the output, which root opened in its own directory.
  ProgramRun run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(1, 0), kGames, "the run as the owner");
  for (const auto& [file, owner] :
       std::vector<std::pair<std::string, uid_t>>{{b.board.List("FILES/UTIL"), kNobody},
                                                  {b.board.Host("FD/FD.HIS"), kNobody},
                                                  {b.Output(), 0}}) {
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_uid, owner) << file;
  }
}

// Run as root over a board user's logs, it looks for the processes that
// still write a log before it takes the user's rights: a mailer of another
// user (here root's own process) is seen.
TEST(TallyScript, AsRootItSeesTheWritersOfEveryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root needs root";
  ScriptBoard b;
  if (!RootsOwn(b.state.path())) {
    GTEST_SKIP() << "the temporary directory " << b.state.path() << " is not root's alone";
  }
  b.PutLog("FD.LOG", {kA});
  GiveToNobody(b.board.root.path());
  const int writer = open(b.board.Host("FD/FD.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ProgramRun run = b.Tally();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "tally.sh: " + b.board.Host("FD/FD.LOG") +
                         " (uncounted) is still open for writing (process " +
                         std::to_string(getpid()) + "): it is left for the next start\n");
  EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.LOG"});
  b.ExpectLists(kUtil, kGames, "while it is written");

  close(writer);
  run = b.Tally();
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(1, 0), kGames, "once it is closed");
}

TEST(TallyScript, AsRootItRefusesALogDirectoryOthersMayChange) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root needs root";
  struct Case {
    const char* name;
    mode_t logs, board;
  };
  const std::vector<Case> cases = {
      {"a log directory others may write", 0777, 0755},
      {"a directory above it that others may write", 0755, 0777},
  };
  for (const Case& c : cases) {
    ScriptBoard b;
    b.PutLog("FD.LOG", {kA});
    ASSERT_EQ(chmod(b.board.Host("FD").c_str(), c.logs), 0);
    ASSERT_EQ(chmod(b.board.root.path().c_str(), c.board), 0);
    ProgramRun run = b.Tally();
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find("is root's, but others may write in it or in a directory above it"),
              std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.LOG"}) << c.name;
  }
  // Settings that others may write are not taken.
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA});
  WriteFileBytes(b.state / "settings", "TALLYMAN=/tmp/anyones\n");
  ASSERT_EQ(chmod((b.state / "settings").c_str(), 0666), 0);
  ProgramRun run = b.Tally({{"TALLYMAN_DEFAULTS", b.state / "settings"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is not root's alone"), std::string::npos) << run.err;
  EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.LOG"});

  // Nor an output where others may put a link: the message says why and
  // what to do.
  run = b.Tally({}, {"-o", "/tmp/tally-output-of-root.log"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tally.sh: a run as root writes its output only in a directory that no one but root "
            "may change, and /tmp is not one: anyone who may write there could put a link under "
            "the name /tmp/tally-output-of-root.log and have root append to the file it leads "
            "to. Name a file in a directory of root's own, such as the default "
            "/var/log/tallyman.log (-o or TALLY_OUTPUT)\n");
  EXPECT_FALSE(PathExists("/tmp/tally-output-of-root.log"));
  EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.LOG"});
}

// Runs `command` with sh as the board user (nobody), to its end.
int AsNobody(const std::string& command) {
  ChildSetup setup;
  setup.env = {{"PATH", "/usr/bin:/bin"}};
  setup.user = kNobody;
  return WaitFor(Launch(setup, {"/bin/sh", "-c", command}));
}

// Run as root, the script follows no link a board user put on the way to
// the log directory, whichever way it was named: the directory of another
// user (daemon) that the link leads to keeps every file as it was. A link
// of root's own on the way is the sysop's, and followed.
TEST(TallyScript, AsRootItFollowsNoLinkOfABoardUserToTheLogDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root needs root";
  constexpr uid_t kDaemon = 1;
  ScriptBoard b;
  if (!RootsOwn(b.state.path())) {
    GTEST_SKIP() << "the temporary directory " << b.state.path() << " is not root's alone";
  }
  TempDir other;
  const std::string alice = other / "FD";
  ASSERT_EQ(mkdir(alice.c_str(), 0755), 0);
  WriteFileBytes(alice + "/fd-private.log", "alice secret: password=hunter2\r\n");
  ASSERT_EQ(chmod((alice + "/fd-private.log").c_str(), 0600), 0);
  ASSERT_EQ(chown(alice.c_str(), kDaemon, kDaemon), 0);
  ASSERT_EQ(chown((alice + "/fd-private.log").c_str(), kDaemon, kDaemon), 0);
  ASSERT_EQ(chmod(other.path().c_str(), 0755), 0);
  std::filesystem::remove_all(b.board.Host("FD"));
  GiveToNobody(b.board.root.path());
  const std::string board = b.board.root.path();
  WriteFileBytes(b.state / "settings", "TALLY_LOGS=" + board + "/in/FD\n");
  const auto before = Contents(alice);

  struct Case {
    const char* name;
    std::string link, target;  // planted by the board user in the board
    std::vector<std::string> args;
    Env env;
  };
  const std::vector<Case> cases = {
      {"the board's FD, by default", board + "/FD", alice, {}, {}},
      {"a log directory given", board + "/logs", alice, {"-l", board + "/logs"}, {}},
      {"a link above the log directory, from the settings file",
       board + "/in",
       other.path(),
       {},
       {{"TALLYMAN_DEFAULTS", b.state / "settings"}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(AsNobody("ln -s '" + c.target + "' '" + c.link + "'"), 0) << c.name;
    ProgramRun run = b.Tally(c.env, c.args);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("tally.sh: " + c.link + ", on the way to the log directory "),
              std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(" is a symbolic link of uid 65534: a run as root follows no link but "
                           "root's own; nothing was moved\n"),
              std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_EQ(Contents(alice), before) << c.name;
    std::filesystem::remove(c.link);
  }

  // The sysop's own link to the board: its log directory is counted.
  std::filesystem::create_directories(b.board.Host("FD"));
  b.PutLog("FD.LOG", {kA});
  GiveToNobody(board);
  const std::string sysopsLink = other / "bbs";
  std::filesystem::create_symlink(board, sysopsLink);
  ProgramRun run = b.Tally({{"TALLY_BOARD", sysopsLink}});
  ASSERT_EQ(run.status, 0) << run.err;
  b.ExpectLists(Util(1, 0), kGames, "through root's link");
  EXPECT_EQ(Contents(alice), before);
}

// Run as root over a board user's logs, root's standard error, and an
// output file root opened, stay root's alone: the user's processes write to
// pipes, and root passes on what comes through (standard error shown
// safely), so that a process of the user (traced by the user, say) can
// write nothing of its own there. A run of tallyman, as the board user,
// counts the descriptors of that user's processes that are open on them.
TEST(TallyScript, AsRootItHandsItsOutputAndStandardErrorToNoProcessOfTheBoardUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root needs root";
  struct Case {
    const char* name;
    bool rootsOutput;  // the output file in a directory of root's alone, or the user's
  };
  for (const Case& c :
       {Case{"an output file of root's", true}, Case{"the user's output file", false}}) {
    ScriptBoard b;
    if (!RootsOwn(b.state.path())) {
      GTEST_SKIP() << "the temporary directory " << b.state.path() << " is not root's alone";
    }
    const std::string output = c.rootsOutput ? b.Output() : b.board.Host("OUT/tallyman.log");
    const std::string errors = b.state / "errors";
    TempDir bin;
    ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
    const std::string program = bin / "tallyman";
    auto descriptorsOn = [](const std::string& file) {
      return "$(find /proc/[0-9]*/fd -lname '" + file + "' 2>/dev/null | wc -l)";
    };
    WriteFileBytes(program,
                   "#!/bin/sh\nprintf 'uid %s, descriptors on the output: %s, on "
                   "standard error: %s\\n' \"$(id -u)\" \"" +
                       descriptorsOn(output) + "\" \"" + descriptorsOn(errors) + "\"\nexec " +
                       std::string(TALLYMAN_BIN) + " \"$@\"\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    std::filesystem::create_symlink(TALLYMAN_CHECK_BIN, bin / "tallyman-check");
    b.PutLog("FD.LOG", {kA, kB});
    std::filesystem::create_directory(b.board.Host("OUT"));
    GiveToNobody(b.board.root.path());

    // Root's standard error is a file, so that a descriptor on it is told apart.
    ProgramOptions options = b.Options({{"TALLYMAN", program}, {"TALLY_OUTPUT", output}});
    options.argv = {"/bin/sh", "-c", "exec /bin/sh \"$0\" 2>\"$1\"", kScript, errors};
    ProgramRun run = RunProgram(options);
    ASSERT_EQ(run.status, 0) << c.name << ": " << ReadFileBytes(errors);
    b.ExpectLists(Util(1, 1), kGames, c.name);
    const std::string text = ReadFileBytes(output);
    EXPECT_NE(text.find(Echo(kA)), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find(Echo(kB)), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find(c.rootsOutput ? "uid 65534, descriptors on the output: 0, on standard "
                                        "error: 0\n"
                                      : ", on standard error: 0\n"),
              std::string::npos)
        << c.name << ": " << text;
    if (c.rootsOutput) {
      struct stat st;
      ASSERT_EQ(stat(output.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
    }
  }
}

// Any local user who may read the log directory may lock it: root's start
// says so after two seconds, naming the holder, and after sixty ends with
// status 2, every log left for the next start.
TEST(TallyScript, AnOutsidersLockOnTheLogDirectoryHoldsAStartSixtySecondsAtMost) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root needs root";
  ScriptBoard b;
  if (!RootsOwn(b.state.path())) {
    GTEST_SKIP() << "the temporary directory " << b.state.path() << " is not root's alone";
  }
  b.PutLog("FD.LOG", {kA});
  GiveToNobody(b.board.root.path());
  const std::string logs = b.board.Host("FD");
  const pid_t holder = LockAsOutsider(logs, 300);
  const auto start = std::chrono::steady_clock::now();
  ProgramRun run = b.Tally();
  const auto waited = std::chrono::steady_clock::now() - start;
  EndOutsider(holder);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 2);
  EXPECT_GE(waited, std::chrono::seconds(60));
  EXPECT_LT(waited, std::chrono::seconds(90));
  const std::string by = "process " + std::to_string(holder);
  EXPECT_EQ(run.err, "tally.sh: the log directory " + logs + " is locked by " + by +
                         ": this one waits up to 60 seconds\n"
                         "tally.sh: the log directory " +
                         logs + " is still locked by " + by +
                         " after 60 seconds: nothing was moved or counted; the next start "
                         "counts its logs\n");
  EXPECT_EQ(b.LogDirectory(), std::vector<std::string>{"FD.LOG"});
  b.ExpectLists(kUtil, kGames, "while it is locked");
}

// A board user swaps the log directory for a FIFO and back, as fast as it
// can: root opens nothing that could wait for a writer, and no start hangs.
TEST(TallyScript, AsRootALogDirectorySwappedForAFifoHoldsNoStart) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root needs root";
  ScriptBoard b;
  if (!RootsOwn(b.state.path())) {
    GTEST_SKIP() << "the temporary directory " << b.state.path() << " is not root's alone";
  }
  GiveToNobody(b.board.root.path());
  const std::string logs = b.board.Host("FD"), fifo = b.board.Host("FDX");
  ASSERT_EQ(AsNobody("mkfifo '" + fifo + "'"), 0);
  const pid_t swapper = StartSwapping(logs, fifo);
  ASSERT_GT(swapper, 0) << "the board user could not swap the directory";
  int hung = 0;
  for (int i = 0; i < 15; ++i) {
    ProgramOptions options = b.Options();
    options.timeoutSeconds = 20;
    const ProgramRun run = RunProgram(options);
    if (run.timedOut) ++hung;
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << ": " << run.err;
  }
  StopSwapping(swapper);
  EXPECT_EQ(hung, 0) << "of 15 starts";
}

// The package's rotation of the output: the old output goes aside, and the
// next run starts a new one.
TEST(TallyScript, TheLogRotationOfThePackageTakesTheOutputAside) {
  if (geteuid() != 0) GTEST_SKIP() << "logrotate gives the new output to root: needs root";
  if (access("/usr/sbin/logrotate", X_OK) != 0) GTEST_SKIP() << "logrotate is not installed";
  ScriptBoard b;
  b.PutLog("FD.LOG", {kA});
  ASSERT_EQ(b.Tally().status, 0);
  const std::string first = ReadFileBytes(b.Output());
  WriteFileBytes(
      b.state / "logrotate.conf",
      Replace(ReadFileBytes(std::string(TALLYMAN_SOURCE_DIR) + "/packaging/tallyman.logrotate"),
              "/var/log/tallyman.log", b.Output()));
  ProgramOptions rotate;
  rotate.argv = {"/usr/sbin/logrotate", "-f", "-s", b.state / "logrotate.state",
                 b.state / "logrotate.conf"};
  ProgramRun run = RunProgram(rotate);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(b.Output() + ".1"), first);
  struct stat st;
  ASSERT_EQ(stat(b.Output().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  b.PutLog("FD.LOG", {kB});
  ASSERT_EQ(b.Tally().status, 0);
  const std::string second = ReadFileBytes(b.Output());
  EXPECT_NE(second.find(Echo(kB)), std::string::npos) << second;
  EXPECT_EQ(second.find(Echo(kA)), std::string::npos) << second;
}

// The package's service and timer are units systemd takes as they are.
TEST(TallyScript, TheServiceAndTimerOfThePackageAreSoundUnits) {
  const char* analyze = "/usr/bin/systemd-analyze";
  if (access(analyze, X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  TempDir units;
  const std::string packaging = std::string(TALLYMAN_SOURCE_DIR) + "/packaging/";
  WriteFileBytes(
      units / "tallyman.service",
      Replace(ReadFileBytes(packaging + "tallyman.service.in"), "@TALLYMAN_SCRIPT@", kScript));
  WriteFileBytes(units / "tallyman.timer", ReadFileBytes(packaging + "tallyman.timer"));
  ProgramOptions verify;
  verify.argv = {analyze, "verify", "--man=no", units / "tallyman.service",
                 units / "tallyman.timer"};
  ProgramRun run = RunProgram(verify);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
