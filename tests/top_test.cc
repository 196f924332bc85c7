// tallyman-top end to end: the bulletins of boards with known counts, the
// code page 437 bulletin of the sample board byte for byte, a list of a
// million lines read in bounded memory, and bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/name_swapper.h"
#include "tests/support/ranked.h"
#include "tests/support/run_tool.h"
#include "tests/support/sanitizer.h"

namespace {

namespace fs = std::filesystem;

ToolRun Top(std::vector<std::string> args, const std::string& cwd = "",
            const std::string& driveC = "") {
  ToolOptions options;
  options.program = TALLYMAN_TOP_BIN;
  options.args = std::move(args);
  options.cwd = cwd;
  if (!driveC.empty()) options.env = {{"TALLYMAN_DRIVE_C", driveC}};
  return RunTool(options);
}

// A list line: the name padded to column 13, then the rest.
std::string Entry(const std::string& name, const std::string& rest) {
  return name + std::string(name.size() < 13 ? 13 - name.size() : 1, ' ') + rest + "\r\n";
}

TEST(Top, RanksTheFilesOfBoardsWithKnownCounts) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;  // paths relative to the board
    std::string ranked;
  };
  const std::vector<Case> cases = {
      {"counters in every form the counter edit reads; the files nobody downloaded left out",
       {{"UTIL/FILES.BBS", Entry("PLAIN.ZIP", "[12] x") + Entry("LOOSE.ZIP", "[ 7 ] x") +
                               Entry("BLANKS.ZIP", "[12 34] x") + Entry("COMMA.ZIP", "[1,234] x") +
                               Entry("HALF.ZIP", "[2.5] x") + Entry("EXP.ZIP", "[1E3] x") +
                               Entry("HEX.ZIP", "[&H20] x") + Entry("BIG.ZIP", "[12345678] x") +
                               Entry("MINUS.ZIP", "[-3] x") + Entry("NONE.ZIP", "x") +
                               Entry("WORD.ZIP", "[abc] x") + Entry("OPEN.ZIP", "[99 x") +
                               Entry("HUGE.ZIP", "[1E39] x")}},
       {"-n", "20", "UTIL"},
       "1.234568E+07 BIG.ZIP UTIL\n1234 BLANKS.ZIP UTIL\n1000 EXP.ZIP UTIL\n32 HEX.ZIP UTIL\n"
       "12 PLAIN.ZIP UTIL\n7 LOOSE.ZIP UTIL\n2.5 HALF.ZIP UTIL\n1 COMMA.ZIP UTIL\n"},
      {"ties by name, in any case, across areas; the top three",
       {{"A/files.bbs", Entry("b.zip", "[5] x") + Entry("D.ZIP", "[5] x")},
        {"B/FILES.BBS", Entry("A.ZIP", "[5] x") + Entry("C.ZIP", "[5] x")}},
       {"-n", "3", "."},
       "5 A.ZIP B\n5 b.zip A\n5 C.ZIP B\n"},
      {"continuation lines belong to the file above; headers and comments to none",
       {{"AREA1/FILES.BBS", "; Area 1\r\n" + Entry("ONE.ZIP", "[3] first") +
                                "                 [9] a continuation line, not a file\r\n" +
                                "\t[8] nor this one\r\n" + "=== [7] a header ===\r\n" +
                                Entry("TWO.ZIP", "[4] second")}},
       {"AREA1/FILES.BBS"},
       "4 TWO.ZIP AREA1\n3 ONE.ZIP AREA1\n"},
      {"excluded names and patterns never appear",
       {{"GFX/FILES.BBS", Entry("LOGO.GIF", "[90] x") + Entry("README.TXT", "[80] x") +
                              Entry("PIC.ZIP", "[70] x") + Entry("NEW1.ZIP", "[60] x")},
        {"exclude.lst", "*.GIF\r\nreadme.*\r\nNEW?.ZIP\r\n"}},
       {"--exclude", "exclude.lst", "GFX"},
       "70 PIC.ZIP GFX\n"},
      {"a LF-only list and a list named as a file",
       {{"DOCS/my.lst", "GVISION.DOC  [3] Graphics Vision\nLINUX.DOC    [4] Linux\n"}},
       {"DOCS/my.lst"},
       "4 LINUX.DOC DOCS\n3 GVISION.DOC DOCS\n"},
  };
  for (const Case& c : cases) {
    Board board;
    for (const auto& [path, bytes] : c.files) board.Put(path, bytes);
    ToolRun run = Top(c.args, board.root.path());
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_EQ(Ranked(run.out), c.ranked) << c.what << "\n" << run.out;
  }
}

// An area that cannot be read is named on standard error, the bulletin is
// made from the other areas, and the status tells that one is missing.
TEST(Top, AnAreaThatCannotBeReadIsNamedAndTheRestRanked) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    void (*make)(const TempDir& dir);
    std::string err;  // "tallyman-top: " and " (left out of the bulletin)" around it
  };
  const std::vector<Case> cases = {
      {"a list that is a link",
       [](const TempDir& dir) {
         WriteFileBytes(dir / "elsewhere.bbs", Entry("LINKED.ZIP", "[9] x"));
         symlink("../elsewhere.bbs", (dir / "BAD/FILES.BBS").c_str());
       },
       "./BAD/FILES.BBS: not a file but a symbolic link"},
      {"an old list left alone under its temporary name",
       [](const TempDir& dir) { WriteFileBytes(dir / "BAD/FILES.$$$", Entry("OLD.ZIP", "[9] x")); },
       "./BAD/FILES.$$$: the old list of a rewrite that failed, and no FILES.BBS beside it"},
      {"a list the user may not read",
       [](const TempDir& dir) {
         WriteFileBytes(dir / "BAD/FILES.BBS", Entry("SECRET.ZIP", "[9] x"));
         chmod((dir / "BAD/FILES.BBS").c_str(), 0);
       },
       "./BAD/FILES.BBS: Permission denied"},
      {"an area the user may not open",
       [](const TempDir& dir) {
         WriteFileBytes(dir / "BAD/FILES.BBS", Entry("SECRET.ZIP", "[9] x"));
         WriteFileBytes(dir / "BAD/SUB/FILES.BBS", Entry("DEEP.ZIP", "[9] x"));
         chmod((dir / "BAD").c_str(), 0);
       },
       "./BAD: Permission denied"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    WriteFileBytes(dir / "GOOD/FILES.BBS", Entry("GOOD.ZIP", "[3] x"));
    ASSERT_EQ(mkdir((dir / "BAD").c_str(), 0755), 0);
    c.make(dir);
    ToolOptions options;
    options.program = TALLYMAN_TOP_BIN;
    options.args = {"."};
    options.cwd = dir.path();
    if (root) options.user = kNobody;  // root reads every file
    ToolRun run = RunTool(options);
    chmod((dir / "BAD").c_str(), 0755);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
    EXPECT_EQ(Ranked(run.out), "3 GOOD.ZIP GOOD\n") << c.what << "\n" << run.out;
    EXPECT_EQ(run.err, "tallyman-top: " + c.err + " (left out of the bulletin)\n") << c.what;
  }
}

// Paths that overlap reach a list more than once; it is read once.
TEST(Top, AListReachedTwiceIsReadOnce) {
  TempDir dir;
  WriteFileBytes(dir / "FILES/FILES.BBS", Entry("A.ZIP", "[2] x"));
  WriteFileBytes(dir / "GAMES/FILES.BBS", Entry("B.ZIP", "[1] x"));
  ToolRun run = Top({".", "FILES", "FILES/FILES.BBS", "./GAMES/", "GAMES/../FILES"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Ranked(run.out), "2 A.ZIP FILES\n1 B.ZIP GAMES\n") << run.out;
}

TEST(Top, TheSampleBoardsBulletinInCodePage437ByteForByte) {
  const std::string board = std::string(TALLYMAN_SOURCE_DIR) + "/examples/board";
  ToolRun run = Top({"-n", "5", "--format", "cp437", "C:\\FILES"}, "", board);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      " Top 5 downloads\r\n" + std::string(79, '\xCD') +
          "\r\n"
          " No.    Count  File         Area            Description\r\n"
          "  1.  9999999  DOOM19S.ZIP  C:\\FILES\\GAMES  Doom shareware 1.9, about to roll o\r\n"
          "  2.       41  PKZ204G.EXE  C:\\FILES\\UTIL   PKZIP 2.04g, the compressor everyon\r\n"
          "  3.       12  WOLF3D.ZIP   C:\\FILES\\GAMES  Wolfenstein 3-D shareware, episode\r\n"
          "  4.        7  ARJ250.EXE   C:\\FILES\\UTIL   ARJ 2.50 archiver by Robert Jung\r\n"
          "  5.        5  pkunzip.exe  C:\\FILES\\UTIL   a name in lower case is never match\r\n");
  // ANSI: the same bytes with colours around each part.
  ToolRun ansi = Top({"-n", "5", "--format=ansi", "C:\\FILES"}, "", board);
  EXPECT_EQ(ansi.status, 0);
  std::string plain;
  for (size_t i = 0; i < ansi.out.size(); ++i) {
    if (ansi.out[i] == '\x1b') {
      i = ansi.out.find('m', i);
      continue;
    }
    plain += ansi.out[i];
  }
  EXPECT_EQ(plain, run.out);
}

// An area is named as callers see it: by its DOS path when the lists are
// reached through a drive, in capitals whatever case the host names have;
// else by its host path, as the argument gives it.
TEST(Top, NamesAnAreaAsCallersSeeIt) {
  Board board;
  board.Put("files/util/files.bbs", Entry("A.ZIP", "[3] x"));
  board.Put("files/FILES.BBS", Entry("B.ZIP", "[2] x"));
  board.Put("FILES.BBS", Entry("C.ZIP", "[1] x"));
  struct Case {
    std::vector<std::string> args;
    std::string ranked;
  };
  const std::vector<Case> cases = {
      {{"C:\\FILES"}, "3 A.ZIP C:\\FILES\\UTIL\n2 B.ZIP C:\\FILES\n"},
      {{"c:/files/"}, "3 A.ZIP C:\\FILES\\UTIL\n2 B.ZIP C:\\FILES\n"},
      {{"C:\\FILES\\UTIL\\FILES.BBS"}, "3 A.ZIP C:\\FILES\\UTIL\n"},
      {{"C:"}, "3 A.ZIP C:\\FILES\\UTIL\n2 B.ZIP C:\\FILES\n1 C.ZIP C:\\\n"},
      {{"files"}, "3 A.ZIP files/util\n2 B.ZIP files\n"},
      {{"./files/util/files.bbs"}, "3 A.ZIP files/util\n"},
      // A host path's components that do not stand as written are found in any case.
      {{"FILES"}, "3 A.ZIP files/util\n2 B.ZIP files\n"},
      {{"./Files/UTIL/"}, "3 A.ZIP files/util\n"},
      {{"files/Util/FILES.BBS"}, "3 A.ZIP files/util\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = Top(c.args, board.root.path(), board.root.path());
    EXPECT_EQ(run.status, 0) << c.args[0] << "\n" << run.err;
    EXPECT_EQ(Ranked(run.out), c.ranked) << c.args[0] << "\n" << run.out;
  }
  ToolRun noDrive = Top({"D:\\FILES"}, board.root.path(), board.root.path());
  EXPECT_EQ(noDrive.status, 2);
  EXPECT_EQ(noDrive.err,
            "tallyman-top: D:\\FILES: Path not found (drive D: has no TALLYMAN_DRIVE_D)\n");
}

// A board user who owns an area swaps one of its directories for a link to a
// directory only root may read, as fast as it can, while root makes
// bulletins of the tree, by its host path and by its DOS path, and of the
// area's list by its DOS path: no bulletin
// ever holds a file of root's list.
TEST(Top, ADirectorySwappedForALinkNeverLeadsOutOfTheTree) {
  if (geteuid() != 0) GTEST_SKIP() << "the bulletins must be root's and the area another user's";
  Board board;
  board.Put("FILES/UTIL/FILES.BBS", Entry("A.ZIP", "[3] x"));
  board.Put("rootonly/FILES.BBS", Entry("SECRET.ZIP", "[999] root's own list"));
  ASSERT_EQ(chmod(board.root.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(board.Host("rootonly").c_str(), 0700), 0);
  ASSERT_EQ(chown(board.Host("FILES").c_str(), kNobody, kNobody), 0);
  const std::string area = board.Host("FILES/UTIL"), link = board.Host("FILES/UTILX");
  ASSERT_EQ(symlink(board.Host("rootonly").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);

  const pid_t swapper = StartSwapping(area, link);
  ASSERT_GT(swapper, 0) << "the board user could not swap the area";
  int secrets = 0, withArea = 0;
  constexpr int kRuns = 300;
  for (int i = 0; i < kRuns; ++i) {
    const std::string args[] = {board.Host("FILES"), "C:\\FILES", "C:\\FILES\\UTIL\\FILES.BBS"};
    const ToolRun run = Top({args[i % 3]}, "", board.root.path());
    if (run.out.find("SECRET") != std::string::npos) ++secrets;
    if (run.out.find("A.ZIP") != std::string::npos) ++withArea;
  }
  StopSwapping(swapper);
  EXPECT_EQ(secrets, 0) << "of " << kRuns << " bulletins";
  // The swaps met the bulletins: the area was read under one name or the other.
  EXPECT_GT(withArea, 0);
  std::printf("%d of %d bulletins held the area\n", withArea, kRuns);
}

// Peak memory of one run of tallyman-top, from wait4's resource use, in KiB;
// `addressLimit` (bytes) caps its address space when it is not 0.
long PeakKib(const std::vector<std::string>& args, rlim_t addressLimit, int& status) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) throw std::runtime_error("cannot open /dev/null");
  ChildSetup setup;
  setup.out = null;
  if (addressLimit != 0) setup.limits = {{RLIMIT_AS, static_cast<long>(addressLimit)}};
  // Freed memory goes back at once: the sanitizer's quarantine is no memory of the program.
  setup.env = {{"ASAN_OPTIONS", "quarantine_size_mb=1:detect_leaks=0"}};
  std::vector<std::string> argv = {TALLYMAN_TOP_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = Launch(setup, argv);
  close(null);
  struct rusage usage {};
  status = WaitFor(pid, &usage);
  return usage.ru_maxrss;
}

std::string ListOfLines(size_t lines) {
  std::string list;
  list.reserve(lines * 48);
  unsigned value = 12345;
  for (size_t i = 0; i < lines; ++i) {
    value = value * 1103515245u + 12345u;
    char line[96];
    std::snprintf(line, sizeof line, "F%07zu.ZIP  [%u] file number %zu\r\n", i,
                  (value >> 8) % 100000, i);
    list += line;
    if (i % 5 == 0) list += "                 a continuation line of the description\r\n";
  }
  return list;
}

TEST(Top, AListOfAMillionLinesIsReadInBoundedMemory) {
  TempDir dir;
  WriteFileBytes(dir / "small/FILES.BBS", ListOfLines(1000));
  WriteFileBytes(dir / "large/FILES.BBS", ListOfLines(1000000));
  int status = -1;
  const long small = PeakKib({"-n", "50", dir / "small"}, 0, status);
  ASSERT_EQ(status, 0);
  const long large = PeakKib({"-n", "50", dir / "large"}, 0, status);
  ASSERT_EQ(status, 0);
  // The large list is a thousand times the small one, some 50 MB; the run
  // holds one line and the fifty best files at a time.
  const long bound = kSanitizerBuild ? 512 * 1024 : 32 * 1024;
  EXPECT_LT(large, bound) << "peak " << large << " KiB";
  EXPECT_LT(large - small, 8 * 1024) << "small " << small << " KiB, large " << large << " KiB";

  if (kSanitizerBuild)
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit";
  PeakKib({"-n", "50", dir / "large"}, rlim_t{64} << 20, status);
  EXPECT_EQ(status, 0) << "the run failed with its address space held to 64 MiB";
}

TEST(Top, BadInputIsToldOnStandardError) {
  TempDir dir;
  WriteFileBytes(dir / "FILES/FILES.BBS", Entry("A.ZIP", "[1] x"));
  ASSERT_EQ(mkdir((dir / "EMPTY").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "PIPE.BBS").c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "tallyman-top: no list or directory named\nusage: tallyman-top"},
      {{"-n", "0", "FILES"}, "tallyman-top: -n takes a number of files from 1 to 100000\n"},
      {{"--format", "html", "FILES"}, "tallyman-top: --format takes text, ansi or cp437\n"},
      {{"--colour", "FILES"}, "tallyman-top: unknown option --colour\n"},
      {{"NOWHERE"}, "tallyman-top: NOWHERE: No such file or directory\n"},
      {{"EMPTY"}, "tallyman-top: EMPTY: no FILES.BBS in this directory or below it\n"},
      {{"--exclude", "none.lst", "FILES"}, "tallyman-top: none.lst: File not found\n"},
      {{"FILES", "EMPTY/"}, "tallyman-top: EMPTY/: no FILES.BBS"},
      {{"PIPE.BBS"}, "tallyman-top: PIPE.BBS: neither a list nor a directory\n"},
      {{"--exclude", "EMPTY", "FILES"}, "tallyman-top: EMPTY: Path/File access error\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = Top(c.args, dir.path());
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
  }
}

}  // namespace
