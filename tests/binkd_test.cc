// tallyman-binkd run as a sysop runs it, on a node's file areas in a
// temporary directory and binkd logs: the real ones beside the repository
// and small ones of the tests' own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/outsider_lock.h"
#include "tests/support/ranked.h"
#include "tests/support/run_tool.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_dir.h"

namespace {

// A node: its file areas under srv/areas, its log and its state.
struct Node {
  TempDir dir;
  std::string Srv() const { return dir / "srv"; }
  std::string Areas() const { return dir / "srv/areas"; }
  std::string Log() const { return dir / "log/binkd"; }
  std::string State() const { return dir / "state/binkd.state"; }

  void PutList(const std::string& area, const std::string& list) {
    WriteFileBytes(Areas() + "/" + area + "/FILES.BBS", list);
  }
  std::string List(const std::string& area) const {
    return ReadFileBytes(Areas() + "/" + area + "/FILES.BBS");
  }
  // The real node's areas, beside the repository.
  void PutRealAreas() {
    std::filesystem::create_directories(Srv());
    std::filesystem::copy(DataPath("binkd/areas"), Areas(),
                          std::filesystem::copy_options::recursive);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Areas())) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
  }
  // A real log, its paths moved from /srv/ftn to this node.
  std::string RealLog(const std::string& name) const {
    std::string text = DataFile("binkd/logs/" + name);
    for (size_t at = text.find("/srv/ftn"); at != std::string::npos;
         at = text.find("/srv/ftn", at)) {
      text.replace(at, 8, Srv());
      at += Srv().size();
    }
    return text;
  }
  void AppendLog(const std::string& text) {
    const std::string old = PathExists(Log()) ? ReadFileBytes(Log()) : "";
    WriteFileBytes(Log(), old + text);
  }
  ToolOptions Options(std::vector<std::string> extra = {}) const {
    ToolOptions options;
    options.program = TALLYMAN_BINKD_BIN;
    options.args = {"--areas", Areas(), "--state", State(), "--binkd-dir", Srv()};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.args.push_back(Log());
    options.env = {{"TALLYMAN_DEFAULTS", dir / "no-defaults"}};
    return options;
  }
  ToolRun Run(std::vector<std::string> extra = {}) const { return RunTool(Options(extra)); }
};

// One session of process `pid` that queues and sends `files` (paths
// relative to the node's srv), and sends mail and a hatched file besides.
std::string Session(int pid, const Node& node, const std::vector<std::string>& files) {
  const std::string at = "25 Dec 19:18:03 [" + std::to_string(pid) + "] ";
  std::string text = "\n+ " + at + "incoming session with 127.0.0.1\n";
  text += "+ " + at + "addr: 2:5020/2@fidonet\n";
  text += "+ " + at + "rcvd: 76b8a83e.req (50, 50.00 CPS, 2:5020/2@fidonet)\n";
  text += "  " + at + "got *.req, delayed starting srif\n";
  text += "+ " + at + "sent: " + node.Srv() +
          "/outb/139c0002.out (365, 365.00 CPS, 2:5020/2@fidonet)\n";
  for (const std::string& file : files) {
    text += "  " + at + "parse_response: add file `" + node.Srv() + "/" + file + "' to queue\n";
  }
  text += "+ " + at + "sent: " + node.Areas() +
          "/NODEDIFF/NODEDIFF.A52 (9, 9.00 CPS, 2:5020/2@fidonet)\n";
  for (const std::string& file : files) {
    text += "+ " + at + "sent: " + node.Srv() + "/" + file + " (9, 9.00 CPS, 2:5020/2@fidonet)\n";
  }
  text += "+ " + at + "done (from 2:5020/2@fidonet, OK, S/R: 1/1 (9/9 bytes))\n";
  return text;
}

constexpr const char* kDosList =
    "PKZ204G.EXE  PKZIP 2.04g\n"
    "Readme.1st   Read me first\n"
    "ARJ250.EXE [7] ARJ\n";
constexpr const char* kGamesList = "Tetris.zip   [41] Tetris\n";

void PutSmallAreas(Node& node) {
  node.PutList("DOS", kDosList);
  node.PutList("GAMES", kGamesList);
  node.PutList("NODEDIFF", "NODEDIFF.A52 nodelist diff\n");
}

// The lists after one count of each of the three requested files.
const char* kDosCounted =
    "PKZ204G.EXE  [1] PKZIP 2.04g\n"
    "Readme.1st   Read me first\n"
    "ARJ250.EXE [8] ARJ\n";
const char* kGamesCounted = "Tetris.zip   [42] Tetris\n";

TEST(Binkd, CountsEachRequestedFileOnceAndASecondRunNothing) {
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(
      100, node, {"areas/DOS/pkz204g.exe", "areas/DOS/ARJ250.EXE", "areas/GAMES/Tetris.zip"}));
  ToolRun run = node.Run();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(node.List("DOS"), kDosCounted);
  EXPECT_EQ(node.List("GAMES"), kGamesCounted);
  EXPECT_EQ(node.List("NODEDIFF"), "NODEDIFF.A52 nodelist diff\n")
      << "a hatched file is no download";
  EXPECT_NE(run.out.find("2:5020/2@fidonet  counted: line 3 of " + node.Areas() +
                         "/DOS/FILES.BBS: [7] -> [8]"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("3 counted, 0 owed, 0 not counted"), std::string::npos) << run.out;

  run = node.Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n");
  EXPECT_EQ(node.List("DOS"), kDosCounted);
}

TEST(Binkd, ADryRunSaysWhatARunWouldDoAndChangesNothing) {
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(100, node, {"areas/DOS/ARJ250.EXE", "elsewhere/X.ZIP"}));
  ToolRun run = node.Run({"--dry-run", "--tsv"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "count\t" + node.Areas() + "/DOS/ARJ250.EXE\t2:5020/2@fidonet\t" +
                         node.Areas() + "/DOS/FILES.BBS\t3\t[7]\t[8]\t\n" + "no-count\t" +
                         node.Srv() + "/elsewhere/X.ZIP\t2:5020/2@fidonet\t\t\t\t\t" +
                         "it lies in no file area (--areas)\nsummary\t1\t0\t1\n");
  EXPECT_EQ(node.List("DOS"), kDosList);
  EXPECT_FALSE(PathExists(node.State()));
  run = node.Run();
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [8] ARJ\n");
}

// A list that cannot be rewritten now keeps its count owed, named on
// standard error, and the next run counts it once the list can be.
TEST(Binkd, ACountOwedToAListLeftHalfDoneIsCountedWhenItIsMended) {
  Node node;
  PutSmallAreas(node);
  WriteFileBytes(node.Areas() + "/DOS/FILES.$$$", "left by a run of tallyman\n");
  node.AppendLog(Session(100, node, {"areas/DOS/ARJ250.EXE", "areas/GAMES/Tetris.zip"}));
  ToolRun run = node.Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("owed, counted by the next run: " + node.Areas() + "/DOS/ARJ250.EXE"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("File already exists"), std::string::npos) << run.err;
  EXPECT_EQ(node.List("DOS"), kDosList);
  EXPECT_EQ(node.List("GAMES"), kGamesCounted) << "the rest is counted";

  run = node.Run();
  EXPECT_EQ(run.status, 1) << "still owed";
  ASSERT_EQ(unlink((node.Areas() + "/DOS/FILES.$$$").c_str()), 0);
  run = node.Run();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [8] ARJ\n");
  EXPECT_EQ(node.List("GAMES"), kGamesCounted);
}

// A link that leads out of an area is never followed; one that stays inside
// is, where the system has openat2 (without it, strace making it answer
// ENOSYS, no link is).
TEST(Binkd, ALinkOutOfAnAreaIsNeverFollowed) {
  for (const bool openat2 : {true, false}) {
    if (!openat2 && StracePath().empty()) {
      std::printf("strace is not installed: the road without openat2 is not tried\n");
      continue;
    }
    const char* road = openat2 ? "with openat2" : "without openat2";
    Node node;
    PutSmallAreas(node);
    WriteFileBytes(node.dir / "outside/FILES.BBS", "X.ZIP        outside\n");
    ASSERT_EQ(symlink((node.dir / "outside").c_str(), (node.Areas() + "/EVIL").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (node.Areas() + "/CLIMBS").c_str()), 0);
    ASSERT_EQ(symlink("DOS", (node.Areas() + "/ALSO").c_str()), 0);
    node.AppendLog(Session(100, node,
                           {"areas/EVIL/X.ZIP", "areas/CLIMBS/X.ZIP",
                            "areas/DOS/../../outside/X.ZIP", "areas/ALSO/ARJ250.EXE"}));
    const std::vector<std::string> noOpenat2 = {"-e", "trace=openat2", "-e",
                                                "inject=openat2:error=ENOSYS"};
    ToolRun run = openat2 ? node.Run() : RunTraced(noOpenat2, node.Options());
    EXPECT_EQ(run.status, 1) << road;
    EXPECT_EQ(ReadFileBytes(node.dir / "outside/FILES.BBS"), "X.ZIP        outside\n") << road;
    size_t refused = 0;
    for (size_t at = run.out.find("leaves the area"); at != std::string::npos;
         at = run.out.find("leaves the area", at + 1)) {
      ++refused;
    }
    EXPECT_EQ(refused, openat2 ? 3u : 4u) << road << "\n" << run.out;
    EXPECT_EQ(node.List("DOS"), openat2 ? "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\n"
                                          "ARJ250.EXE [8] ARJ\n"
                                        : kDosList)
        << road << ": a link that stays inside the area is followed with openat2 only";
  }
}

// One real file counts once a session, whichever of its paths binkd sent it
// by: here a second spelling through a link to its directory.
TEST(Binkd, OneFileSentByTwoPathsCountsOnceASession) {
  Node node;
  PutSmallAreas(node);
  WriteFileBytes(node.Areas() + "/DOS/ARJ250.EXE", "the file sent");
  ASSERT_EQ(symlink("DOS", (node.Areas() + "/ALSO").c_str()), 0);
  node.AppendLog(Session(100, node, {"areas/DOS/ARJ250.EXE", "areas/ALSO/ARJ250.EXE"}) +
                 Session(101, node, {"areas/ALSO/ARJ250.EXE"}));
  ToolRun run = node.Run();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(
      run.out.find(node.Areas() + "/ALSO/ARJ250.EXE  2:5020/2@fidonet  not counted: sent "
                                  "again in the same session: one file counts once a session"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("2 counted, 0 owed, 1 not counted"), std::string::npos) << run.out;
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\n"
            "ARJ250.EXE [9] ARJ\n")
      << "once in each of the two sessions";
}

// A session killed with its whole binkd never ends by a line of its own:
// once binkd has begun anew and the session's process is gone, the next run
// ends it and counts nothing more from it. One whose process still runs (a
// binkd beside the new one: a poll, a session from inetd) goes on, and its
// download counts.
TEST(Binkd, ASessionLeftOpenWhenBinkdBeganAnewEndsOnceItsProcessIsGone) {
  Node node;
  PutSmallAreas(node);
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(WaitFor(dead), 0);
  const int alive = getpid();
  auto line = [](char mark, int pid, const std::string& message) {
    return std::string(1, mark) + " 25 Dec 19:18:03 [" + std::to_string(pid) + "] " + message +
           "\n";
  };
  auto queued = [&](int pid, const std::string& file) {
    return line('+', pid, "incoming session with 127.0.0.1") +
           line('+', pid, "addr: 2:5020/2@fidonet") +
           line('+', pid, "rcvd: 76b8a83e.req (50, 50.00 CPS, 2:5020/2@fidonet)") +
           line(' ', pid, "parse_response: add file `" + node.Areas() + "/" + file + "' to queue");
  };
  node.AppendLog(queued(dead, "DOS/ARJ250.EXE") + queued(alive, "GAMES/Tetris.zip") + "\n" +
                 line(' ', 900, "BEGIN, binkd/1.1a-115/Linux -s /etc/binkd/binkd.cfg"));
  ToolRun run = node.Run();
  EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n") << "the run that saw binkd begin anew";
  run = node.Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, node.Areas() +
                         "/DOS/ARJ250.EXE  2:5020/2@fidonet  not counted: not sent: "
                         "binkd ended without ending the session\n"
                         "0 counted, 0 owed, 1 not counted\n");
  node.AppendLog(
      line('+', alive,
           "sent: " + node.Areas() + "/GAMES/Tetris.zip (9, 9.00 CPS, 2:5020/2@fidonet)") +
      line('+', alive, "done (from 2:5020/2@fidonet, OK, S/R: 1/1 (9/9 bytes))"));
  run = node.Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(node.List("GAMES"), kGamesCounted);
  EXPECT_EQ(node.List("DOS"), kDosList);
  EXPECT_EQ(ReadFileBytes(node.State()).find("\nsession "), std::string::npos)
      << ReadFileBytes(node.State());
}

// Another program that keeps the state's directory locked is told, with its
// process id, after 2 seconds, and waited for: then the run counts as ever.
TEST(Binkd, AStateLockedByAnotherProgramIsToldAndWaitedFor) {
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(100, node, {"areas/GAMES/Tetris.zip"}));
  const std::string stateDir = node.dir / "state";
  ASSERT_EQ(mkdir(stateDir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(node.dir.path().c_str(), 0755), 0);
  const pid_t holder = LockAsOutsider(stateDir, 4);
  const ToolRun run = node.Run();
  EndOutsider(holder);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "tallyman-binkd: lock " + stateDir + ": the directory is locked by process " +
                         std::to_string(holder) + "; waiting up to 60 seconds\n");
  EXPECT_EQ(node.List("GAMES"), kGamesCounted);
}

// A list that holds no line of the sent file is not rewritten: the same
// file, untouched, and the request reported with its reason.
TEST(Binkd, AListWithNoLineOfTheFileIsLeftAlone) {
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(100, node, {"areas/DOS/UNLISTED.ZIP"}));
  struct stat before;
  ASSERT_EQ(stat((node.Areas() + "/DOS/FILES.BBS").c_str(), &before), 0);
  ToolRun run = node.Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("not counted: " + node.Areas() +
                         "/DOS/FILES.BBS: no line of the list begins with UNLISTED.ZIP"),
            std::string::npos)
      << run.out;
  struct stat after;
  ASSERT_EQ(stat((node.Areas() + "/DOS/FILES.BBS").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(node.List("DOS"), kDosList);
}

// The real logs: each session's downloads counted once in the real lists.
TEST(Binkd, TheRealLogsCountExactlyTheirDownloads) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::map<std::string, std::vector<std::string>> cases = {
      {"s03-main-ll4.log",
       {"DOS/PKZ204G.EXE", "DOS/Readme.1st", "UTIL/Readme.1st", "GAMES/Tetris.zip",
        "GAMES/tetris2.ZIP"}},
      {"s05-skip-dup-magic-ll4.log", {"VIDEO/Clip.AVI", "UTIL/binkd11.zip", "GAMES/Doom19s.zip"}},
      {"s07-hatch-and-freq-same-file-ll4.log", {"GAMES/Tetris.zip"}},
      {"s08-abort-kill9-B-ll4.log", {}},
      {"s11-resume-after-abort-ll4.log", {"BIG/BigFile.iso"}},
      {"s14-concurrent-B-and-C-ll4.log",
       {"GAMES/Tetris.zip", "GAMES/tetris2.ZIP", "DOS/Readme.1st", "UTIL/Readme.1st",
        "DOS/Arj250.exe", "GAMES/Doom19s.zip", "DOS/PKZ204G.EXE", "UTIL/binkd11.zip"}},
      {"s15-A-calls-B-ll4.log", {"DOS/PKZ204G.EXE", "GAMES/Tetris.zip", "GAMES/tetris2.ZIP"}},
      {"s16-nothing-found-ll4.log", {}},
      {"s21-path-with-space-ll4.log", {}},
      {"s23-unprotected-send-if-pwd-ll4.log", {"DOS/PKZ204G.EXE"}},
  };
  for (const auto& [log, files] : cases) {
    Node node;
    node.PutRealAreas();
    node.AppendLog(node.RealLog(log));
    ToolRun run = node.Run({"--tsv"});
    ASSERT_LE(run.status, 1) << log << run.err;
    std::vector<std::string> counted;
    std::istringstream rows(run.out);
    for (std::string row; std::getline(rows, row);) {
      if (!row.starts_with("count\t")) continue;
      const std::string path = row.substr(6, row.find('\t', 6) - 6);
      counted.push_back(path.substr(node.Areas().size() + 1));
    }
    EXPECT_EQ(counted, files) << log << "\n" << run.out;
    run = node.Run({"--tsv"});
    EXPECT_EQ(run.out, "summary\t0\t0\t0\n") << log;
  }
}

// tallyman-top reads the lists tallyman-binkd counts into as they are (LF
// line ends, names in mixed case, the same name in two areas): the real
// node's areas after two of its real logs.
TEST(Binkd, TallymanTopRanksTheCountedListsAsTheyAre) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  Node node;
  node.PutRealAreas();
  node.AppendLog(node.RealLog("s03-main-ll4.log") + node.RealLog("s14-concurrent-B-and-C-ll4.log"));
  ToolRun run = node.Run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ToolOptions top;
  top.program = TALLYMAN_TOP_BIN;
  top.args = {"areas"};
  top.cwd = node.Srv();
  run = RunTool(top);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Ranked(run.out),
            "2 PKZ204G.EXE areas/DOS\n2 Readme.1st areas/DOS\n2 Readme.1st areas/UTIL\n"
            "2 Tetris.zip areas/GAMES\n2 tetris2.ZIP areas/GAMES\n1 Arj250.exe areas/DOS\n"
            "1 binkd11.zip areas/UTIL\n1 Doom19s.zip areas/GAMES\n")
      << run.out;
}

TEST(Binkd, ALogTooTerseToTellDownloadsSaysSoWithTheFix) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  Node node;
  node.PutRealAreas();
  node.AppendLog(node.RealLog("s01-main-ll2.log"));
  ToolRun run = node.Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("set \"loglevel 4\""), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n");
}

// A run killed at any file-system call, then a new run: every download
// counted exactly once.
TEST(Binkd, AKillAtEveryCallThenANewRunCountsEachDownloadOnce) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  auto fresh = [](Node& node) {
    PutSmallAreas(node);
    node.AppendLog(Session(
        100, node, {"areas/DOS/pkz204g.exe", "areas/DOS/ARJ250.EXE", "areas/GAMES/Tetris.zip"}));
  };
  std::vector<std::pair<std::string, int>> calls;
  {
    Node node;
    fresh(node);
    const std::string traceFile = node.dir / "trace";
    ToolRun run = RunTraced({"-e", "trace=%file,%desc"}, node.Options(), traceFile);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::map<std::string, int> seen;
    std::istringstream lines(ReadFileBytes(traceFile));
    for (std::string line; std::getline(lines, line);) {
      const size_t start = line.find_first_not_of("0123456789 ");
      const size_t paren = line.find('(');
      if (start == std::string::npos || paren == std::string::npos || paren < start) continue;
      const std::string name = line.substr(start, paren - start);
      if (name.empty() || name.find_first_of(" <+") != std::string::npos) continue;
      if (name == "execve") continue;  // strace starting the program
      calls.emplace_back(name, ++seen[name]);
    }
  }
  ASSERT_GT(calls.size(), 20u);
  for (const auto& [name, nth] : calls) {
    const std::string what = "killed at " + name + " #" + std::to_string(nth);
    Node node;
    fresh(node);
    ToolRun run = RunTraced({"-e", "trace=" + name, "-e",
                             "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(nth)},
                            node.Options());
    EXPECT_EQ(run.status, 128 + SIGKILL) << what;
    run = node.Run();
    EXPECT_EQ(run.status, 0) << what << "\n" << run.out << run.err;
    EXPECT_EQ(node.List("DOS"), kDosCounted) << what;
    EXPECT_EQ(node.List("GAMES"), kGamesCounted) << what;
    EXPECT_FALSE(PathExists(node.Areas() + "/DOS/FILES.$$$")) << what;
  }
}

}  // namespace
