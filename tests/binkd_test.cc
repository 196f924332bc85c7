// tallyman-binkd run as a sysop runs it, on a node's file areas in a
// temporary directory and binkd logs: the real ones beside the repository
// and small ones of the tests' own.
#include <gtest/gtest.h>
#include <pwd.h>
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
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_dir.h"

namespace {

std::string RunningUserName() {
  const struct passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : "user " + std::to_string(geteuid());
}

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
  // The node becomes a plain user's, and its runs that user's, when the test
  // is root: root may write in a directory that is not writable.
  void GiveToPlainUser() {
    if (geteuid() != 0) return;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    ASSERT_EQ(lchown(dir.path().c_str(), kNobody, kNobody), 0);
    user = kNobody;
  }
  int user = -1;

  ToolOptions Options(std::vector<std::string> extra = {}) const {
    ToolOptions options;
    options.program = TALLYMAN_BINKD_BIN;
    options.user = user;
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
  // A second session's download of the same file is predicted from the first's count.
  node.AppendLog(Session(100, node, {"areas/DOS/ARJ250.EXE", "elsewhere/X.ZIP"}) +
                 Session(101, node, {"areas/DOS/ARJ250.EXE"}));
  ToolRun run = node.Run({"--dry-run", "--tsv"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string arj = "count\t" + node.Areas() + "/DOS/ARJ250.EXE\t2:5020/2@fidonet\t" +
                          node.Areas() + "/DOS/FILES.BBS\t3\t";
  EXPECT_EQ(run.out, arj + "[7]\t[8]\t\n" + "no-count\t" + node.Srv() +
                         "/elsewhere/X.ZIP\t2:5020/2@fidonet\t\t\t\t\t" +
                         "it lies in no file area (--areas); kept: a later run counts it once "
                         "that is mended\n" +
                         arj + "[8]\t[9]\t\nsummary\t2\t0\t1\n");
  EXPECT_EQ(node.List("DOS"), kDosList);
  EXPECT_FALSE(PathExists(node.State()));
  run = node.Run();
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [9] ARJ\n");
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
  EXPECT_NE(
      run.err.find("tallyman-binkd: " + node.Areas() + "/DOS/ARJ250.EXE  2:5020/2@fidonet  owed: "),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("FILES.$$$ is there, left by a rewrite that was stopped: recover the list "
                         "as tallyman(1) says"),
            std::string::npos)
      << run.err;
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

// Several counts owed to one list, each tried again once the list can be
// rewritten: every one is counted, once, whatever kept the list back.
TEST(Binkd, EveryCountOwedToOneListIsCountedOnceWhenTheListIsMended) {
  struct Case {
    const char* what;
    void (*keepBack)(const std::string& games);
    void (*mend)(const std::string& games);
    const char* reason;  // of the owed lines, after the list's path; USER is the run's user
  };
  const Case cases[] = {
      {"a directory that may not be written",
       [](const std::string& games) { ASSERT_EQ(chmod(games.c_str(), 0555), 0); },
       [](const std::string& games) { ASSERT_EQ(chmod(games.c_str(), 0755), 0); },
       "its directory may not be written by USER (Permission denied): the next run counts it "
       "once USER may write in GAMES"},
      {"a read-only list",
       [](const std::string& games) { ASSERT_EQ(chmod((games + "/FILES.BBS").c_str(), 0444), 0); },
       [](const std::string& games) { ASSERT_EQ(chmod((games + "/FILES.BBS").c_str(), 0644), 0); },
       "the list is read-only (no write permission for its owner), so its old copy could not be "
       "deleted after a rewrite: the next run counts it once its owner may write it (chmod u+w)"},
      // tallyman's recovery of a left-over FILES.$$$ puts the old list back:
      // another file, with the same lines.
      {"a left-over FILES.$$$ that is put back",
       [](const std::string& games) {
         struct stat list;
         ASSERT_EQ(stat((games + "/FILES.BBS").c_str(), &list), 0);
         WriteFileBytes(games + "/FILES.$$$", ReadFileBytes(games + "/FILES.BBS"));
         ASSERT_EQ(chown((games + "/FILES.$$$").c_str(), list.st_uid, list.st_gid), 0);
       },
       [](const std::string& games) {
         ASSERT_EQ(rename((games + "/FILES.$$$").c_str(), (games + "/FILES.BBS").c_str()), 0);
       },
       "FILES.$$$ is there, left by a rewrite that was stopped: recover the list as tallyman(1) "
       "says under FILES.$$$ AND RECOVERY; the next run counts it then"},
  };
  for (const Case& c : cases) {
    Node node;
    PutSmallAreas(node);
    node.PutList("GAMES", "Tetris.zip   [41] Tetris\ntetris2.ZIP  Tetris II\n");
    node.AppendLog(Session(
        100, node, {"areas/GAMES/Tetris.zip", "areas/DOS/ARJ250.EXE", "areas/GAMES/tetris2.ZIP"}));
    node.GiveToPlainUser();
    const std::string games = node.Areas() + "/GAMES";
    c.keepBack(games);
    ToolRun run = node.Run();
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("1 counted, 2 owed, 0 not counted"), std::string::npos) << c.what << "\n"
                                                                                   << run.out;
    std::string reason = c.reason;
    const std::string user = node.user == -1 ? RunningUserName() : "nobody";
    for (size_t at; (at = reason.find("USER")) != std::string::npos;) reason.replace(at, 4, user);
    if (size_t at = reason.find("in GAMES"); at != std::string::npos)
      reason.replace(at + 3, 5, games);
    EXPECT_NE(run.out.find("tetris2.ZIP  2:5020/2@fidonet  owed: " + games +
                           "/FILES.BBS: " + reason + "\n"),
              std::string::npos)
        << c.what << "\n"
        << run.out;
    EXPECT_NE(run.err.find("tallyman-binkd: " + games + "/Tetris.zip  2:5020/2@fidonet  owed: "),
              std::string::npos)
        << c.what << "\n"
        << run.err;
    c.mend(games);
    EXPECT_EQ(node.List("GAMES"), "Tetris.zip   [41] Tetris\ntetris2.ZIP  Tetris II\n") << c.what;
    run = node.Run();
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("tetris2.ZIP  2:5020/2@fidonet  counted: line 2 of " + games +
                           "/FILES.BBS: no counter -> [1]"),
              std::string::npos)
        << c.what << "\n"
        << run.out;
    EXPECT_NE(run.out.find("2 counted, 0 owed, 0 not counted"), std::string::npos) << c.what << "\n"
                                                                                   << run.out;
    EXPECT_EQ(node.List("GAMES"), "Tetris.zip   [42] Tetris\ntetris2.ZIP  [1] Tetris II\n")
        << c.what;
    EXPECT_EQ(node.List("DOS"),
              "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [8] ARJ\n")
        << c.what;
    run = node.Run();
    EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n") << c.what;
  }
}

// A rewrite that fails (by strace) before it has touched the list leaves no
// mark of a count; one that fails after the rename leaves the old list whole
// in FILES.$$$, which the next run puts back. Either way the next run counts
// every owed count of the list once, the first and the others.
TEST(Binkd, ARewriteThatFailsLeavesEveryCountOfTheListOwedOnce) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* fault;
    std::vector<std::string> strace;  // the list's path is added to -P where the case says
    bool onList;
    std::string first;   // the reason of the first count
    std::string second;  // and of the other count of that list
  };
  const Case cases[] = {
      {"the rename fails",
       {"-e", "trace=renameat2", "-e", "inject=renameat2:error=EIO:when=1+"},
       false,
       "rename FILES.BBS: Input/output error; the list is as it was, and the next run tries again",
       "rename FILES.BBS: Input/output error; the list is as it was, and the next run tries again"},
      {"the disk is full for the new list",
       {"-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=1"},
       true,
       "flush FILES.BBS: No space left on device; the old list is whole in "
       "FILES.$$$: leave it there, and the next run puts it back and counts again",
       "FILES.$$$ is the old list of a rewrite that was stopped: leave it there; the next run "
       "puts it back and counts this after it"},
  };
  for (const Case& c : cases) {
    Node node;
    PutSmallAreas(node);
    node.PutList("GAMES", "Tetris.zip   [41] Tetris\ntetris2.ZIP  Tetris II\n");
    node.AppendLog(Session(100, node, {"areas/GAMES/Tetris.zip", "areas/GAMES/tetris2.ZIP"}));
    std::vector<std::string> strace = c.strace;
    if (c.onList) strace.insert(strace.begin(), {"-P", node.Areas() + "/GAMES/FILES.BBS"});
    ToolRun run = RunTraced(strace, node.Options());
    EXPECT_EQ(run.status, 1) << c.fault << "\n" << run.out << run.err;
    const std::string owed = "2:5020/2@fidonet  owed: " + node.Areas() + "/GAMES/FILES.BBS: ";
    EXPECT_NE(run.out.find("Tetris.zip  " + owed + c.first + "\n"), std::string::npos)
        << c.fault << "\n"
        << run.out;
    EXPECT_NE(run.out.find("tetris2.ZIP  " + owed + c.second + "\n"), std::string::npos)
        << c.fault << "\n"
        << run.out;
    run = node.Run();
    EXPECT_EQ(run.status, 0) << c.fault << "\n" << run.out << run.err;
    EXPECT_EQ(node.List("GAMES"), "Tetris.zip   [42] Tetris\ntetris2.ZIP  [1] Tetris II\n")
        << c.fault;
    EXPECT_FALSE(PathExists(node.Areas() + "/GAMES/FILES.$$$")) << c.fault;
  }
}

// The real node's areas copied as a plain cp -r copies them, read-only as
// they are, counted into, then made writable: each download once.
TEST(Binkd, ARealCopyOfReadOnlyAreasCountsEachDownloadOnceMadeWritable) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  Node node;
  std::filesystem::create_directories(node.Srv());
  std::filesystem::copy(DataPath("binkd/areas"), node.Areas(),
                        std::filesystem::copy_options::recursive);
  node.AppendLog(node.RealLog("s03-main-ll4.log"));
  node.GiveToPlainUser();
  ToolRun run = node.Run();
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("0 counted, 5 owed, 0 not counted"), std::string::npos) << run.out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(node.Areas())) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  std::filesystem::permissions(node.Areas(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  run = node.Run();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("5 counted, 0 owed, 0 not counted"), std::string::npos) << run.out;
  // The lists as one run on a writable copy leaves them.
  Node writable;
  writable.PutRealAreas();
  writable.AppendLog(writable.RealLog("s03-main-ll4.log"));
  ASSERT_EQ(writable.Run().status, 0);
  for (const char* area : {"DOS", "UTIL", "GAMES"}) {
    EXPECT_EQ(node.List(area), writable.List(area)) << area;
  }
  EXPECT_NE(node.List("GAMES"), ReadFileBytes(DataPath("binkd/areas/GAMES/FILES.BBS")));
  run = node.Run();
  EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n");
}

// A download not counted because its area, list or line is not there is
// the sysop's to mend: it is reported once, kept (the downloads of one path
// as one), tried again silently by every later run, listed by a dry run, and
// counted once it is mended. A relative area is taken from the working
// directory.
TEST(Binkd, ADownloadThatWaitsForItsAreaListOrLineIsCountedOnceMended) {
  struct Case {
    const char* what;
    std::string gamesList;  // "" for none
    const char* areas;      // as named in the first runs, relative to srv
    const char* reason;
    std::string mendedList;
  };
  const Case cases[] = {
      {"no area", kGamesList, "areas/DOS", "it lies in no file area (--areas)", kGamesList},
      {"no list", "", "areas", "no FILES.BBS in AREAS/GAMES", kGamesList},
      {"no line", "Doom19s.zip  Doom\n", "areas",
       "AREAS/GAMES/FILES.BBS: no line of the list begins with Tetris.zip",
       "Doom19s.zip  Doom\nTetris.zip   [41] Tetris\n"},
  };
  for (const Case& c : cases) {
    Node node;
    PutSmallAreas(node);
    std::filesystem::remove(node.Areas() + "/GAMES/FILES.BBS");
    if (!c.gamesList.empty()) node.PutList("GAMES", c.gamesList);
    node.AppendLog(Session(100, node, {"areas/GAMES/Tetris.zip", "areas/DOS/ARJ250.EXE"}) +
                   Session(101, node, {"areas/GAMES/Tetris.zip"}));
    ToolOptions first = node.Options();
    first.args[1] = c.areas;
    first.cwd = node.Srv();
    // Shown beneath the area as it was named, or beneath binkd's directory.
    std::string reason = c.reason;
    if (size_t at = reason.find("AREAS"); at != std::string::npos) reason.replace(at, 5, "areas");
    const std::string tetris =
        (reason.find("areas/") != std::string::npos ? std::string("areas") : node.Areas()) +
        "/GAMES/Tetris.zip  2:5020/2@fidonet  ";
    ToolRun run = RunTool(first);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out << run.err;
    EXPECT_EQ(node.List("DOS"),
              "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [8] ARJ\n")
        << c.what << ": the relative area is the working directory's";
    EXPECT_NE(run.out.find(tetris + "not counted: " + reason +
                           "; kept: a later run counts it once that is mended\n"),
              std::string::npos)
        << c.what << "\n"
        << run.out;
    EXPECT_NE(run.out.find("1 counted, 0 owed, 2 not counted"), std::string::npos) << c.what << "\n"
                                                                                   << run.out;
    // Tried again, silently, as long as it is not mended.
    run = RunTool(first);
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out << run.err;
    EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n") << c.what;
    ToolOptions dry = first;
    dry.args.insert(dry.args.end() - 1, "--dry-run");
    run = RunTool(dry);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.out.find(tetris + "would not count: " + reason +
                           "; kept, with 1 more download of it: a later run counts them once "
                           "that is mended\n"),
              std::string::npos)
        << c.what << "\n"
        << run.out;

    node.PutList("GAMES", c.mendedList);
    // Mended, the dry run predicts each of the downloads kept, one after the other.
    run = node.Run({"--dry-run"});
    EXPECT_NE(run.out.find(": [41] -> [42]\n"), std::string::npos) << c.what << "\n" << run.out;
    EXPECT_NE(run.out.find(": [42] -> [43]\n"), std::string::npos) << c.what << "\n" << run.out;
    run = node.Run();
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("2 counted, 0 owed, 0 not counted"), std::string::npos) << c.what << "\n"
                                                                                   << run.out;
    std::string counted = c.mendedList;
    counted.replace(counted.find("[41]"), 4, "[43]");
    EXPECT_EQ(node.List("GAMES"), counted) << c.what << ": once for each download";
    run = node.Run();
    EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n") << c.what;
    EXPECT_EQ(node.List("GAMES"), counted) << c.what;
  }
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

// The settings come from the environment and the settings file, read as
// tally.sh reads it: an option wins over the environment, the environment
// over the file; a line that is not NAME=value is passed over with a
// warning, and a file that cannot be read stops the run.
TEST(Binkd, TheSettingsComeFromTheEnvironmentAndTheFile) {
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(100, node, {"areas/DOS/ARJ250.EXE", "areas/GAMES/Tetris.zip"}));
  const std::string settings = node.dir / "tallyman";
  WriteFileBytes(settings, "# tallyman-binkd\nTALLYMAN_BINKD_AREAS " + node.Areas() +
                               "\nTALLYMAN_BINKD_STATE=\"" + node.State() +
                               "\"\nTALLYMAN_BINKD_DIR=" + node.Srv() + " # binkd's\n");
  ToolOptions options;
  options.program = TALLYMAN_BINKD_BIN;
  options.args = {node.Log()};
  options.env = {{"TALLYMAN_DEFAULTS", settings}};
  ToolRun run = RunTool(options);
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "tallyman-binkd: line 2 of " + settings + " is not NAME=value: passed over\n");
  EXPECT_NE(run.err.find("tallyman-binkd: no file area named (--areas DIR, or "
                         "TALLYMAN_BINKD_AREAS in the environment or in " +
                         settings + ")"),
            std::string::npos)
      << run.err;

  options.env.emplace_back("TALLYMAN_BINKD_AREAS", node.Areas() + "/DOS");
  run = RunTool(options);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("1 counted, 0 owed, 1 not counted"), std::string::npos) << run.out;
  EXPECT_TRUE(PathExists(node.State())) << "the file's state";
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [8] ARJ\n");
  options.args = {"--areas", node.Areas(), node.Log()};
  run = RunTool(options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(node.List("GAMES"), kGamesCounted) << "the option's areas: the kept download counts";

  // A settings file that cannot be read stops the run before anything is read.
  node.AppendLog(Session(101, node, {"areas/DOS/ARJ250.EXE"}));
  std::filesystem::remove(settings);
  std::filesystem::create_directory(settings);
  run = RunTool(options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tallyman-binkd: the settings file " + settings +
                         " cannot be read: it is not a file\n");
  std::filesystem::remove(settings);
  if (geteuid() == 0) {
    WriteFileBytes(settings, "TALLYMAN_BINKD_STATE=" + node.State() + "\n");
    ASSERT_EQ(chmod(settings.c_str(), 0666), 0);
    run = RunTool(options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tallyman-binkd: the settings file " + settings +
                           " cannot be read: it is not root's alone (owner 0, mode 666): a run "
                           "as root takes no settings that others may write\n");
  }
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [8] ARJ\n");

  // A line a shell would take, "export NAME=value", gives its setting with
  // no warning; /dev/null is no settings file, as it is to tally.sh.
  WriteFileBytes(settings, "export TALLYMAN_BINKD_AREAS=" + node.Areas() +
                               "\nexport TALLYMAN_BINKD_STATE=" + node.State() +
                               "\n\texport  TALLYMAN_BINKD_DIR=" + node.Srv() + "\n");
  ASSERT_EQ(chmod(settings.c_str(), 0644), 0);
  options.env = {{"TALLYMAN_DEFAULTS", settings}};
  options.args = {node.Log()};
  run = RunTool(options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [9] ARJ\n");
  options.env = {{"TALLYMAN_DEFAULTS", "/dev/null"}};
  options.args = {"--areas", node.Areas(), "--state", node.State(), node.Log()};
  run = RunTool(options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n");
}

// The node has one state, whoever runs the program: the service as binkd's
// user and the sysop by hand as root share the one the settings name (or
// the default), which keeps its owner; a run with a second state for the
// node's log is refused, one for another log is not.
TEST(Binkd, OneStateForTheNodeWhoeverRunsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root beside one as another user needs root";
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(100, node, {"areas/DOS/ARJ250.EXE"}));
  const std::string settings = node.dir / "tallyman";
  WriteFileBytes(settings, "TALLYMAN_BINKD_AREAS=" + node.Areas() + "\nTALLYMAN_BINKD_STATE=" +
                               node.State() + "\nTALLYMAN_BINKD_LOG=" + node.Log() + "\n");
  std::filesystem::create_directory(node.dir / "state");  // as the service's StateDirectory= does
  node.GiveToPlainUser();
  ASSERT_EQ(chown(settings.c_str(), 0, 0), 0);  // root's alone, as /etc/default/tallyman
  auto runAs = [&](int user, std::vector<std::string> args) {
    ToolOptions options;
    options.program = TALLYMAN_BINKD_BIN;
    options.args = std::move(args);
    options.user = user;
    options.env = {{"TALLYMAN_DEFAULTS", settings}, {"HOME", node.dir / "home"}};
    return RunTool(options);
  };
  ToolRun run = runAs(-1, {});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  struct stat state;
  ASSERT_EQ(stat(node.State().c_str(), &state), 0);
  EXPECT_EQ(state.st_uid, kNobody) << "root's run leaves the state to the directory's owner";
  EXPECT_EQ(state.st_mode & 0777, 0600u);

  node.AppendLog(Session(101, node, {"areas/GAMES/Tetris.zip"}));
  run = runAs(kNobody, {});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("ARJ250.EXE"), std::string::npos) << run.out;
  run = runAs(-1, {});
  EXPECT_EQ(run.out, "0 counted, 0 owed, 0 not counted\n") << run.err;
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [8] ARJ\n");
  EXPECT_EQ(node.List("GAMES"), kGamesCounted);

  // A second state for the node's log, by option or by the environment.
  const std::string second = node.dir / "home/second.state";
  run = runAs(-1, {"--state", second});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_EQ(run.err, "tallyman-binkd: the log " + node.Log() +
                         " is counted with the node's state " + node.State() +
                         ": a second state (" + second +
                         ") would count its downloads again; leave out --state and "
                         "TALLYMAN_BINKD_STATE, and nothing was counted\n");
  EXPECT_FALSE(PathExists(second));
  // One for another log, which the node's state was not kept for, is that log's own.
  Node other;
  PutSmallAreas(other);
  other.AppendLog(Session(100, other, {"areas/DOS/ARJ250.EXE"}));
  run = runAs(-1, {"--areas", other.Areas(), "--state", other.State(), other.Log()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(other.List("DOS"), node.List("DOS"));
}

// A plain user's run by hand keeps the node's state too, not one of its
// own under its home: without the rights for it, it stops and names it.
TEST(Binkd, APlainUsersRunKeepsNoStateOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "the run must be another user's than the test's";
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(100, node, {"areas/DOS/ARJ250.EXE"}));
  node.GiveToPlainUser();
  ToolOptions options;
  options.program = TALLYMAN_BINKD_BIN;
  options.args = {"--areas", node.Areas(), node.Log()};
  options.user = kNobody;
  options.env = {{"TALLYMAN_DEFAULTS", node.dir / "no-defaults"},
                 {"HOME", node.dir.path()},
                 {"XDG_STATE_HOME", node.dir / "xdg"}};
  const ToolRun run = RunTool(options);
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("/var/lib/tallyman"), std::string::npos) << run.err;
  EXPECT_FALSE(PathExists(node.dir / "xdg"));
  EXPECT_FALSE(PathExists(node.dir / ".local"));
  EXPECT_EQ(node.List("DOS"), kDosList);
}

// The package's service runs the program with no option, so that the
// settings file says everything, and systemd takes its units as they are.
TEST(Binkd, TheServiceTakesEverySettingFromTheSettingsFile) {
  const std::string packaging = std::string(TALLYMAN_SOURCE_DIR) + "/packaging/";
  std::string service = ReadFileBytes(packaging + "tallyman-binkd.service");
  EXPECT_NE(service.find("\nExecStart=/usr/bin/tallyman-binkd\n"), std::string::npos) << service;
  const char* analyze = "/usr/bin/systemd-analyze";
  if (access(analyze, X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  TempDir units;
  service.replace(service.find("/usr/bin/tallyman-binkd"), 23, TALLYMAN_BINKD_BIN);
  WriteFileBytes(units / "tallyman-binkd.service", service);
  WriteFileBytes(units / "tallyman-binkd.timer", ReadFileBytes(packaging + "tallyman-binkd.timer"));
  ToolOptions verify;
  verify.program = analyze;
  verify.args = {"verify", "--man=no", units / "tallyman-binkd.service",
                 units / "tallyman-binkd.timer"};
  const ToolRun run = RunTool(verify);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// When the file the last run stopped in was rotated away unread, or the log
// was emptied, a run stops and says how to go on: --restart-from the oldest
// file no run has read counts from there, and what was owed before stays
// owed. A restart where the place is there is refused.
TEST(Binkd, APlaceThatIsLostIsToldWithTheWayOn) {
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(100, node, {"areas/DOS/ARJ250.EXE"}));
  ASSERT_EQ(chmod((node.Areas() + "/DOS/FILES.BBS").c_str(), 0444), 0);
  ToolRun run = node.Run();
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  // Rotated three times before the next run, the last file read gone.
  const std::string log = node.Log();
  const uintmax_t stopped = std::filesystem::file_size(log);  // the run read it all
  ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
  node.AppendLog(Session(101, node, {"areas/GAMES/Tetris.zip"}));
  ASSERT_EQ(rename((log + ".1").c_str(), (log + ".2").c_str()), 0);
  ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
  node.AppendLog(Session(102, node, {"areas/GAMES/Tetris.zip"}));
  ASSERT_EQ(unlink((log + ".2").c_str()), 0);
  run = node.Run();
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("tallyman-binkd: the last run stopped at byte " + std::to_string(stopped) +
                         " of a file of the log that is none of " + log +
                         " and its rotated files now (a file is known by its first bytes, not by "
                         "its name): the log was replaced or emptied, or rotated "
                         "away unread; nothing was counted; to go on, --restart-from FILE counts "
                         "from the oldest file of the log that no run has read (" +
                         log + " itself where it was replaced or emptied)\n"),
            std::string::npos)
      << run.err;

  run = node.Run({"--restart-from", node.dir / "srv/areas/GAMES/FILES.BBS"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("is none of the files of the log " + log), std::string::npos) << run.err;
  ASSERT_EQ(chmod((node.Areas() + "/DOS/FILES.BBS").c_str(), 0644), 0);
  run = node.Run({"--restart-from", log + ".1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3 counted, 0 owed, 0 not counted"), std::string::npos) << run.out;
  EXPECT_EQ(node.List("DOS"),
            "PKZ204G.EXE  PKZIP 2.04g\nReadme.1st   Read me first\nARJ250.EXE [8] ARJ\n")
      << "the owed count";
  EXPECT_EQ(node.List("GAMES"), "Tetris.zip   [43] Tetris\n");
  run = node.Run({"--restart-from", log + ".1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("the place where the last run stopped is in the log: --restart-from is "
                         "for a log whose place is lost"),
            std::string::npos)
      << run.err;

  // Emptied in place: the way on is the log itself, which holds only what
  // came after.
  node.AppendLog(Session(103, node, {"areas/GAMES/Tetris.zip"}));
  ASSERT_EQ(node.Run().status, 0);
  ASSERT_EQ(truncate(log.c_str(), 0), 0);
  node.AppendLog(Session(104, node, {"areas/GAMES/Tetris.zip"}));
  run = node.Run();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("(" + log + " itself where it was replaced or emptied)"),
            std::string::npos)
      << run.err;
  run = node.Run({"--restart-from", log});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(node.List("GAMES"), "Tetris.zip   [45] Tetris\n");
}

// Run by root over a log and a state directory of binkd's user, who puts
// FIFOs under the names of a rotated log and of the state: no run waits for
// a writer. A FIFO for the state is no state file; a rotated log that is a
// FIFO cannot be read from a place, and the run says so at once.
TEST(Binkd, AFifoForALogOrTheStateHoldsNoRootRunUp) {
  if (geteuid() != 0) GTEST_SKIP() << "the run must be root's and the directories another user's";
  Node node;
  PutSmallAreas(node);
  node.AppendLog(Session(100, node, {"areas/GAMES/Tetris.zip"}));
  ASSERT_EQ(node.Run().status, 0);
  const std::string log = node.Log();
  ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
  node.AppendLog(Session(101, node, {"areas/GAMES/Tetris.zip"}));
  ASSERT_EQ(chmod(node.dir.path().c_str(), 0755), 0);
  for (const std::string dir : {"log", "state"}) {
    ASSERT_EQ(chown((node.dir / dir).c_str(), kNobody, kNobody), 0);
  }
  const std::string state = node.State(), kept = node.State() + ".kept";
  ASSERT_EQ(rename(state.c_str(), kept.c_str()), 0);
  struct Case {
    const char* name;
    std::string fifo;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"the state", state, 2,
       "the state file " + state + " cannot be read: it is not a state file of tallyman-binkd"},
      {"a rotated log", log + ".1", 2,
       log + ".1 cannot be read: Illegal seek; nothing was counted"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rename(kept.c_str(), state.c_str()), 0) << c.name;
    ASSERT_EQ(rename(c.fifo.c_str(), (c.fifo + ".real").c_str()), 0) << c.name;
    ChildSetup setup;
    setup.env = {{"PATH", "/usr/bin:/bin"}};
    setup.user = kNobody;
    ASSERT_EQ(WaitFor(Launch(setup, {"mkfifo", c.fifo})), 0) << c.name;
    ProgramOptions options;
    const ToolOptions tool = node.Options();
    options.argv = {tool.program};
    options.argv.insert(options.argv.end(), tool.args.begin(), tool.args.end());
    options.env = tool.env;
    options.timeoutSeconds = 20;
    const ProgramRun run = RunProgram(options);
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(node.List("GAMES"), "Tetris.zip   [42] Tetris\n") << c.name;
    ASSERT_EQ(unlink(c.fifo.c_str()), 0) << c.name;
    ASSERT_EQ(rename((c.fifo + ".real").c_str(), c.fifo.c_str()), 0) << c.name;
    if (PathExists(state)) {
      ASSERT_EQ(rename(state.c_str(), kept.c_str()), 0) << c.name;
    }
  }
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
