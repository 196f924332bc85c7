// A run keeps the areas it comes back to open from one request to the next,
// and knows their names without reading them again. Another program's change
// between two requests is never missed: the area moved away and another put
// in its place, a link out of the drive put on the way, a temporary name
// planted in another case, a list in capitals put beside one in small
// letters, a default ACL put on the area. Between its requests the area is
// not locked. The same run where no directory can be watched, or where too few
// descriptors are allowed to keep any, reads the directory again instead,
// and comes to the same end.
//
// The change is made while the run waits for the lock of another area,
// which the test holds, between the requests before it and the one after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/log_lines.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kRequest = "C:\\FILES\\A.ZIP";
const std::string kGamesRequest = "C:\\GAMES\\DOOM.ZIP";
const std::string kGames = "DOOM.ZIP     [7] a game\r\n";

std::string ListOf(int count) { return "A.ZIP        [" + std::to_string(count) + "] the one\r\n"; }

// Does a process wait for a lock on the directory `dir`? /proc/locks shows a
// waiter as "N: -> FLOCK ADVISORY WRITE PID MA:MI:INODE 0 EOF".
bool SomeoneWaitsFor(const std::string& dir) {
  struct stat status;
  if (stat(dir.c_str(), &status) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

// Can another program take the lock of the directory `dir` right now?
bool LockIsFree(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Gives the directory `dir` a default ACL (as `setfacl -d -m u:daemon:rw`
// would), which every entry made in it from then on gets as its own: false
// where the file system takes none.
bool PutDefaultAcl(const std::string& dir) {
  // The attribute's form (linux/posix_acl_xattr.h): a version, then each
  // entry's tag, permission bits and id, in the order of their tags.
  struct Entry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
  };
  constexpr uint32_t kNoId = UINT32_MAX;
  const uint32_t version = 2;
  const Entry entries[] = {
      {0x01, 7, kNoId}, {0x02, 6, 1}, {0x04, 5, kNoId}, {0x10, 7, kNoId}, {0x20, 5, kNoId}};
  char value[sizeof version + sizeof entries];
  std::memcpy(value, &version, sizeof version);
  std::memcpy(value + sizeof version, entries, sizeof entries);
  return setxattr(dir.c_str(), "system.posix_acl_default", value, sizeof value, 0) == 0;
}

enum class Watching { kWatched, kNoWatchToBeHad, kTooFewDescriptors };

const char* NameOf(Watching watching) {
  switch (watching) {
    case Watching::kWatched:
      return "watched";
    case Watching::kNoWatchToBeHad:
      return "no watch to be had";
    case Watching::kTooFewDescriptors:
      return "too few descriptors";
  }
  return "?";
}

// Counts three requests for A.ZIP in the area of `list` (`request`), one in
// GAMES, whose lock the test holds until `change` is made, and one more in
// the area: the output and the exit status. While the run waits for GAMES,
// the area it kept is open but not locked.
ToolRun CountAroundAChange(const Board& board, const std::string& list, const std::string& request,
                           Watching watching, const std::function<void()>& change) {
  board.PutList("GAMES", kGames);
  board.PutLog({request, request, request, kGamesRequest, request});
  const int games = open(board.Host("GAMES").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(flock(games, LOCK_EX), 0);

  ToolOptions options = board.Options();
  if (watching == Watching::kTooFewDescriptors) options.limits = {{RLIMIT_NOFILE, 32}};
  ChildSetup setup = SetupOf(options);
  TempDir outDir;
  const std::string outPath = outDir / "out", errPath = outDir / "err";
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  setup.in = null;
  setup.out = out;
  setup.err = err;
  std::vector<std::string> argv = ArgvOf(options);
  if (watching == Watching::kNoWatchToBeHad) {
    setup.env.push_back(kTracedRunEnv);
    argv =
        TracedArgv({"-e", "trace=inotify_add_watch", "-e", "inject=inotify_add_watch:error=ENOSPC"},
                   options.args, "");
  }
  const pid_t run = Launch(setup, argv);
  close(null);
  close(out);
  close(err);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!SomeoneWaitsFor(board.Host("GAMES")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(SomeoneWaitsFor(board.Host("GAMES"))) << "the run never came to GAMES";
  EXPECT_EQ(board.Get(list), ListOf(4)) << "before the change";
  EXPECT_TRUE(LockIsFree(board.Host(list.substr(0, list.rfind('/')))))
      << "the area stays locked after its request";
  change();
  flock(games, LOCK_UN);
  close(games);
  ToolRun result;
  result.status = WaitFor(run);
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  EXPECT_EQ(board.Get("GAMES/FILES.BBS"), "DOOM.ZIP     [8] a game\r\n");
  return result;
}

std::string CountedOut() {
  std::string out = SignOnBox();
  for (const std::string& request : {kRequest, kRequest, kRequest, kGamesRequest, kRequest}) {
    out += Echo(request);
  }
  return out;
}

TEST(KeptAreas, AChangeBetweenTwoRequestsIsNeverMissed) {
  const bool haveStrace = !StracePath().empty();
  struct Case {
    const char* name;
    const char* list;  // the list of C:\FILES\ from the start
    std::function<void(const Board&)> change;
    std::function<void(const Board&, const ToolRun&)> check;
    std::string request = kRequest;  // the area's requests
  };
  // Whether the file system of the board takes ACLs.
  bool aclTaken = false;
  // A directory beside the drive, which an absolute link points to.
  const TempDir outside;
  const std::string outsideList = ListOf(100);
  const Case cases[] = {
      {"the area moved away and another put in its place", "FILES/FILES.BBS",
       [](const Board& board) {
         ASSERT_EQ(rename(board.Host("FILES").c_str(), board.Host("OLD").c_str()), 0);
         board.PutList("FILES", ListOf(50));
       },
       [](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 0) << run.out;
         EXPECT_EQ(board.Get("OLD/FILES.BBS"), ListOf(4));
         EXPECT_EQ(board.Get("FILES/FILES.BBS"), ListOf(51));
       }},
      {"the area renamed to small letters", "FILES/FILES.BBS",
       [](const Board& board) {
         ASSERT_EQ(rename(board.Host("FILES").c_str(), board.Host("files").c_str()), 0);
       },
       [](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 0) << run.out;
         EXPECT_EQ(board.Get("files/FILES.BBS"), ListOf(5));
       }},
      {"a link out of the drive put in the area's place", "FILES/FILES.BBS",
       [&](const Board& board) {
         ASSERT_EQ(rename(board.Host("FILES").c_str(), board.Host("OLD").c_str()), 0);
         WriteFileBytes(outside / "FILES.BBS", outsideList);
         ASSERT_EQ(symlink(outside.path().c_str(), board.Host("FILES").c_str()), 0);
       },
       [&](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 0) << run.out;
         EXPECT_EQ(board.Get("OLD/FILES.BBS"), ListOf(4));
         EXPECT_EQ(ReadFileBytes(outside / "FILES.BBS"), outsideList)
             << "counted outside the drive";
       }},
      // Every directory on the way is watched: here only the drive's directory
      // tells of the link, two above the area.
      {"a link out of the drive put beside a directory higher on the way", "up/FILES/FILES.BBS",
       [&](const Board& board) {
         mkdir((outside / "FILES").c_str(), 0755);
         WriteFileBytes(outside / "FILES/FILES.BBS", outsideList);
         ASSERT_EQ(symlink(outside.path().c_str(), board.Host("UP").c_str()), 0);
       },
       [&](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 0) << run.out;
         EXPECT_EQ(board.Get("up/FILES/FILES.BBS"), ListOf(4));
         EXPECT_EQ(ReadFileBytes(outside / "FILES/FILES.BBS"), outsideList)
             << "counted outside the drive";
       },
       "C:\\UP\\FILES\\A.ZIP"},
      {"a temporary name planted in small letters", "FILES/FILES.BBS",
       [](const Board& board) { board.Put("FILES/files.$$$", "planted"); },
       [](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 2);
         EXPECT_EQ(MaskAddresses(run.out), CountedOut() + Report("File already exists"));
         EXPECT_NE(run.err.find("(files.$$$ is there)"), std::string::npos) << run.err;
         EXPECT_EQ(board.Get("FILES/FILES.BBS"), ListOf(4));
         EXPECT_EQ(board.Get("FILES/files.$$$"), "planted");
       }},
      // The new list would get it; the old one has no ACL.
      {"a default ACL put on the area", "FILES/FILES.BBS",
       [&](const Board& board) { aclTaken = PutDefaultAcl(board.Host("FILES")); },
       [&](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 0) << run.out;
         EXPECT_EQ(board.Get("FILES/FILES.BBS"), ListOf(5));
         if (!aclTaken) {
           std::printf("the board's file system takes no ACL: no ACL looked for\n");
           return;
         }
         EXPECT_LT(getxattr(board.List("FILES").c_str(), "system.posix_acl_access", nullptr, 0), 0)
             << "the new list took the area's ACL";
       }},
      {"a list in capitals put beside one in small letters", "FILES/files.bbs",
       [](const Board& board) { board.Put("FILES/FILES.BBS", ListOf(20)); },
       [](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 0) << run.out;
         EXPECT_EQ(board.Get("FILES/files.bbs"), ListOf(4));
         EXPECT_EQ(board.Get("FILES/FILES.BBS"), ListOf(21));
       }},
      {"the list in small letters taken away", "FILES/files.bbs",
       [](const Board& board) {
         ASSERT_EQ(rename(board.Host("FILES/files.bbs").c_str(), board.Host("files.old").c_str()),
                   0);
       },
       [](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 0) << run.out;
         EXPECT_EQ(board.Get("files.old"), ListOf(4));
         EXPECT_FALSE(board.Has("FILES/files.bbs"));
         EXPECT_FALSE(board.Has("FILES/FILES.BBS"));
       }},
      // The area itself stays where it is; only the choice of its name changes.
      {"an area in capitals put beside one in small letters", "files/FILES.BBS",
       [](const Board& board) { board.PutList("FILES", ListOf(30)); },
       [](const Board& board, const ToolRun& run) {
         EXPECT_EQ(run.status, 0) << run.out;
         EXPECT_EQ(board.Get("files/FILES.BBS"), ListOf(4));
         EXPECT_EQ(board.Get("FILES/FILES.BBS"), ListOf(31));
       }},
  };
  for (Watching watching :
       {Watching::kWatched, Watching::kNoWatchToBeHad, Watching::kTooFewDescriptors}) {
    if (watching == Watching::kNoWatchToBeHad && !haveStrace) {
      std::printf("strace is not installed: no run without watches\n");
      continue;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + NameOf(watching));
      Board board;
      board.Put(c.list, ListOf(1));
      const ToolRun run =
          CountAroundAChange(board, c.list, c.request, watching, [&] { c.change(board); });
      c.check(board, run);
    }
  }
}

// A run that goes back and forth between more areas than it keeps, each
// named twice in a row, so that it is kept and the oldest given up: each list
// counted once for each of its requests, every request in its own area.
TEST(KeptAreas, ARunOverMoreAreasThanItKeepsCountsEachInItsOwn) {
  Board board;
  constexpr int kAreas = 20;
  std::vector<std::string> requests;
  for (int round = 0; round < 2; ++round) {
    for (int area = 0; area < kAreas; ++area) {
      requests.push_back("C:\\AREA" + std::to_string(area) + "\\A.ZIP");
      requests.push_back(requests.back());
    }
  }
  for (int area = 0; area < kAreas; ++area) {
    board.PutList("AREA" + std::to_string(area), ListOf(area * 10));
  }
  const ToolRun run = board.Request(requests);
  EXPECT_EQ(run.status, 0) << run.out;
  for (int area = 0; area < kAreas; ++area) {
    EXPECT_EQ(board.Get("AREA" + std::to_string(area) + "/FILES.BBS"), ListOf(area * 10 + 4))
        << area;
    EXPECT_FALSE(board.Has("AREA" + std::to_string(area) + "/FILES.$$$")) << area;
  }
}

}  // namespace
