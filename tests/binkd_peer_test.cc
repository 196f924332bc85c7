// tallyman-binkd on the log of a real binkd: Debian's binkd answers file
// requests on 127.0.0.1 with a request processor of the tests' own, other
// binkd nodes poll it with requests while it sends them mail and a hatched
// file, and tallyman-binkd counts what the log says was sent on request.
#include "tests/support/binkd_peer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/launch.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kDosList =
    "PKZ204G.EXE  PKZIP 2.04g\n"
    "Readme.1st   Read me first\n";
constexpr const char* kGamesList =
    "Tetris.zip   [41] Tetris\n"
    "tetris2.ZIP  Tetris 2\n";
constexpr const char* kNodediffList = "NODEDIFF.A52 nodelist diff\n";
constexpr const char* kBigList = "BigFile.iso  a large file\n";
constexpr size_t kBigSize = 600000;

// Node A answers requests from its areas; B and C call it.
struct Lab {
  TempDir dir;
  BinkdNode a, b, c;
  BinkdServer server;
  std::string skip;  // why the lab cannot run here

  explicit Lab(const std::string& extraOfA = "") {
    skip = BinkdMissing();
    if (!skip.empty()) return;
    a = MakeNode(dir / "A", 1);
    b = MakeNode(dir / "B", 2);
    c = MakeNode(dir / "C", 3);
    WriteNodeConfig(a, {b, c}, 4, extraOfA);
    WriteNodeConfig(b, {a}, 4);
    WriteNodeConfig(c, {a}, 4);
    PutAreas();
    skip = StartServer(a, server);
  }
  ~Lab() { StopServer(server, SIGTERM); }

  void PutAreas() const {
    WriteFileBytes(a.Areas() + "/DOS/FILES.BBS", kDosList);
    WriteFileBytes(a.Areas() + "/DOS/PKZ204G.EXE", std::string(2000, 'z'));
    WriteFileBytes(a.Areas() + "/DOS/Readme.1st", "read me\n");
    WriteFileBytes(a.Areas() + "/GAMES/FILES.BBS", kGamesList);
    WriteFileBytes(a.Areas() + "/GAMES/Tetris.zip", std::string(3000, 't'));
    WriteFileBytes(a.Areas() + "/GAMES/tetris2.ZIP", std::string(3500, 'u'));
    WriteFileBytes(a.Areas() + "/NODEDIFF/FILES.BBS", kNodediffList);
    WriteFileBytes(a.Areas() + "/NODEDIFF/NODEDIFF.A52", "a nodelist diff\n");
    WriteFileBytes(a.Areas() + "/BIG/FILES.BBS", kBigList);
    WriteFileBytes(a.Areas() + "/BIG/BigFile.iso", std::string(kBigSize, 'b'));
  }
  std::string List(const std::string& area) const {
    return ReadFileBytes(a.Areas() + "/" + area + "/FILES.BBS");
  }

  // A run of tallyman-binkd on A's log, in tab-separated rows.
  ToolRun Count() const {
    ToolOptions options;
    options.program = TALLYMAN_BINKD_BIN;
    options.args = {"--tsv",       "--areas", a.Areas(), "--state", dir / "state/binkd.state",
                    "--binkd-dir", a.dir,     a.Log()};
    options.env = {{"TALLYMAN_DEFAULTS", dir / "no-defaults"}};
    return RunTool(options);
  }
};

// The files a run counted, as paths beneath A's areas, in its order; and the
// rows of another kind whose reason holds `why`.
std::vector<std::string> Rows(const Lab& lab, const ToolRun& run, const std::string& kind,
                              const std::string& why = "") {
  std::vector<std::string> files;
  std::istringstream rows(run.out);
  for (std::string row; std::getline(rows, row);) {
    if (!row.starts_with(kind + "\t") || row.find(why) == std::string::npos) continue;
    const size_t from = kind.size() + 1;
    std::string path = row.substr(from, row.find('\t', from) - from);
    if (path.starts_with(lab.a.Areas() + "/")) path = path.substr(lab.a.Areas().size() + 1);
    files.push_back(path);
  }
  return files;
}

using Files = std::vector<std::string>;

// Debian's rotation of binkd's log (/etc/logrotate.d/binkd: weekly, rotate 4,
// delaycompress, compress, nocreate), forced now, on A's log. Its mail of a
// report is left out.
void Rotate(const Lab& lab) {
  std::string rules = PathExists("/etc/logrotate.d/binkd")
                          ? ReadFileBytes("/etc/logrotate.d/binkd")
                          : "/var/log/binkd/binkd {\n\trotate 4\n\tweekly\n\tdelaycompress\n"
                            "\tcompress\n\tnocreate\n\tmissingok\n\tnotifempty\n}\n";
  const size_t post = rules.find("postrotate");
  if (post != std::string::npos) {
    rules.erase(post, rules.find("endscript", post) + 9 - post);
  }
  rules.replace(rules.find("/var/log/binkd/binkd"), 20, lab.a.Log());
  WriteFileBytes(lab.dir / "logrotate.conf", rules);
  ProgramOptions options;
  options.argv = {"/usr/sbin/logrotate", "-f", "-s", lab.dir / "logrotate.state",
                  lab.dir / "logrotate.conf"};
  const ProgramRun run = RunProgram(options);
  ASSERT_EQ(run.status, 0) << run.err;
}

// A session with a request, mail and a hatched file: exactly the files
// requested count, a second run counts nothing; and so across Debian's
// rotations of the log between runs, the last run reading the rest of a
// compressed file, a whole rotated one and the new log.
TEST(RealBinkd, RequestedFilesCountOnceAcrossRunsAndRotations) {
  Lab lab;
  if (!lab.skip.empty()) GTEST_SKIP() << lab.skip;
  Hatch(lab.a, lab.b, {lab.a.Areas() + "/NODEDIFF/NODEDIFF.A52"});
  Request(lab.b, lab.a, {"pkz204g.exe", "TETRIS*.ZIP", "NOSUCH.ZIP", "RELTEST"});
  ASSERT_EQ(Poll(lab.b, lab.a), 0);
  ASSERT_TRUE(PathExists(lab.b.Inbound() + "/NODEDIFF.A52")) << ReadFileBytes(lab.a.Log());
  ASSERT_TRUE(PathExists(lab.b.Inbound() + "/tetris2.ZIP")) << ReadFileBytes(lab.a.Log());

  ToolRun run = lab.Count();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Rows(lab, run, "count"),
            (Files{"DOS/PKZ204G.EXE", "GAMES/Tetris.zip", "GAMES/tetris2.ZIP"}))
      << run.out << ReadFileBytes(lab.a.Log());
  EXPECT_EQ(Rows(lab, run, "no-count", "sent again"), (Files{"areas/GAMES/Tetris.zip"}))
      << "RELTEST answers the same file by a relative path\n"
      << run.out;
  EXPECT_EQ(lab.List("DOS"), "PKZ204G.EXE  [1] PKZIP 2.04g\nReadme.1st   Read me first\n");
  EXPECT_EQ(lab.List("GAMES"), "Tetris.zip   [42] Tetris\ntetris2.ZIP  [1] Tetris 2\n");
  EXPECT_EQ(lab.List("NODEDIFF"), kNodediffList) << "a hatched file is no download";
  run = lab.Count();
  EXPECT_EQ(run.out, "summary\t0\t0\t0\n");

  if (access("/usr/sbin/logrotate", X_OK) != 0) {
    GTEST_SKIP() << "logrotate is not installed: the rotations are not tried";
  }
  Rotate(lab);
  Request(lab.b, lab.a, {"readme.1st"});
  ASSERT_EQ(Poll(lab.b, lab.a), 0);
  Rotate(lab);
  ASSERT_TRUE(PathExists(lab.a.Log() + ".2.gz"));
  Request(lab.b, lab.a, {"PKZ204G.EXE"});
  ASSERT_EQ(Poll(lab.b, lab.a), 0);
  run = lab.Count();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Rows(lab, run, "count"), (Files{"DOS/Readme.1st", "DOS/PKZ204G.EXE"})) << run.out;
  EXPECT_EQ(lab.List("DOS"), "PKZ204G.EXE  [2] PKZIP 2.04g\nReadme.1st   [1] Read me first\n");
  run = lab.Count();
  EXPECT_EQ(run.out, "summary\t0\t0\t0\n");
}

// binkd killed whole (SIGKILL to every process of it) while it sends a
// requested file: its session has no end in the log. Started again, it
// answers the request anew and the requester resumes the file. The file
// counts once, and the session that was cut off ends in the state, counting
// nothing, once its process is gone.
TEST(RealBinkd, ATransferCutOffByAKilledBinkdAndResumedCountsOnce) {
  Lab lab("limit-rate all 200k *.iso\n");
  if (!lab.skip.empty()) GTEST_SKIP() << lab.skip;
  Request(lab.b, lab.a, {"bigfile.iso"});
  const pid_t poll = StartPoll(lab.b, lab.a);
  const bool sending =
      WaitForText(lab.a.Log(), "sending " + lab.a.Areas() + "/BIG/BigFile.iso", 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  StopServer(lab.server, SIGKILL);
  kill(-poll, SIGKILL);
  WaitFor(poll);
  ASSERT_TRUE(sending) << ReadFileBytes(lab.a.Log());
  ASSERT_EQ(ReadFileBytes(lab.a.Log()).find("sent: " + lab.a.Areas() + "/BIG"), std::string::npos)
      << "the transfer was to be cut off";

  RemoveBusyFlags(lab.a);
  RemoveBusyFlags(lab.b);
  ASSERT_EQ(StartServer(lab.a, lab.server), "");
  ToolRun run = lab.Count();
  EXPECT_EQ(run.out, "summary\t0\t0\t0\n") << run.err;
  Request(lab.b, lab.a, {"bigfile.iso"});
  ASSERT_EQ(Poll(lab.b, lab.a), 0);
  ASSERT_TRUE(PathExists(lab.b.Inbound() + "/BigFile.iso"))
      << ReadFileBytes(lab.a.Log()) << ReadFileBytes(lab.b.Log());
  ASSERT_EQ(std::filesystem::file_size(lab.b.Inbound() + "/BigFile.iso"), kBigSize);
  EXPECT_NE(ReadFileBytes(lab.a.Log()).find("sending BigFile.iso from "), std::string::npos)
      << "the transfer was to be resumed\n"
      << ReadFileBytes(lab.a.Log());
  run = lab.Count();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Rows(lab, run, "count"), (Files{"BIG/BigFile.iso"})) << run.out;
  EXPECT_EQ(Rows(lab, run, "no-count", "binkd ended without ending the session"),
            (Files{"BIG/BigFile.iso"}))
      << run.out;
  EXPECT_EQ(lab.List("BIG"), "BigFile.iso  [1] a large file\n");
  EXPECT_EQ(ReadFileBytes(lab.dir / "state/binkd.state").find("\nsession "), std::string::npos);
}

// Two nodes poll at once: two sessions whose lines interleave, each counting
// its own requests, the same file once in each.
TEST(RealBinkd, TwoSessionsAtOnceEachCountTheirOwn) {
  Lab lab("limit-rate all 10k *\n");  // each session lasts long enough to meet the other
  if (!lab.skip.empty()) GTEST_SKIP() << lab.skip;
  Request(lab.b, lab.a, {"pkz204g.exe", "tetris.zip"});
  Request(lab.c, lab.a, {"pkz204g.exe", "readme.1st"});
  const pid_t fromB = StartPoll(lab.b, lab.a);
  const pid_t fromC = StartPoll(lab.c, lab.a);
  EXPECT_EQ(WaitFor(fromB), 0);
  EXPECT_EQ(WaitFor(fromC), 0);
  const std::string log = ReadFileBytes(lab.a.Log());
  const size_t secondBegins = log.find("incoming session", log.find("incoming session") + 1);
  ASSERT_NE(secondBegins, std::string::npos) << log;
  EXPECT_LT(secondBegins, log.find("] done (")) << "the two sessions were to meet\n" << log;
  ToolRun run = lab.Count();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Rows(lab, run, "count").size(), 4u) << run.out;
  EXPECT_EQ(lab.List("DOS"), "PKZ204G.EXE  [2] PKZIP 2.04g\nReadme.1st   [1] Read me first\n")
      << ReadFileBytes(lab.a.Log());
  EXPECT_EQ(lab.List("GAMES"), "Tetris.zip   [42] Tetris\ntetris2.ZIP  Tetris 2\n");
}

// binkd reloads its configuration (SIGHUP) with loglevel 2: its later
// sessions log no "parse_response" lines, and what they send on request
// cannot be told from mail. The session before still counts; the run says
// why the rest does not, with the fix, and ends with status 1.
TEST(RealBinkd, AtLoglevelTwoNothingCountsAndTheRunSaysWhy) {
  Lab lab;
  if (!lab.skip.empty()) GTEST_SKIP() << lab.skip;
  Request(lab.b, lab.a, {"pkz204g.exe"});
  ASSERT_EQ(Poll(lab.b, lab.a), 0);
  std::string config = ReadFileBytes(lab.a.Config());
  config.replace(config.find("loglevel 4"), 10, "loglevel 2");
  WriteFileBytes(lab.a.Config(), config);
  const size_t before = ReadFileBytes(lab.a.Log()).size();
  kill(lab.server.pid, SIGHUP);
  ASSERT_TRUE(WaitForText(lab.a.Log(), "Reloading configuration", 10));
  Request(lab.b, lab.a, {"tetris.zip"});
  ASSERT_EQ(Poll(lab.b, lab.a), 0);
  ASSERT_EQ(ReadFileBytes(lab.a.Log()).find("parse_response", before), std::string::npos);

  const ToolRun run = lab.Count();
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(Rows(lab, run, "count"), (Files{"DOS/PKZ204G.EXE"})) << run.out;
  EXPECT_NE(run.err.find("set \"loglevel 4\" in binkd's configuration"), std::string::npos)
      << run.err;
  EXPECT_EQ(lab.List("GAMES"), kGamesList);
}

}  // namespace
