// Links on a drive. A board user who owns an area plants links there for a
// run that is root's: a link that stays inside the drive's directory is
// followed, one that leads out of it is not, and the request it would carry
// is echoed and changes nothing, as for a drive without its variable. Nothing
// outside the drive is read, renamed, created or written, whatever the user
// swaps in during a run; tallyman-check names the link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/log_lines.h"
#include "tests/support/name_swapper.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kList = "A.ZIP        [0] the one\r\nB.ZIP        [7] another\r\n";

std::string Counted(int times) {
  return "A.ZIP        [" + std::to_string(times) + "] the one\r\nB.ZIP        [7] another\r\n";
}

// What a directory outside the drive holds, to show that a run left it alone:
// each entry's name, size, inode and times, and the directory's own times.
std::string StateOf(const std::string& dir) {
  std::string state;
  auto add = [&state](const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
      state += path + " gone\n";
      return;
    }
    state += path + " inode " + std::to_string(status.st_ino) + ", " +
             std::to_string(status.st_size) + " bytes, modified " +
             std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
             ", changed " + std::to_string(status.st_ctim.tv_sec) + "." +
             std::to_string(status.st_ctim.tv_nsec) + "\n";
  };
  add(dir);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename());
  }
  for (const std::string& name : names) add(dir + "/" + name);
  return state;
}

// A directory of root's that no one else may enter, holding a list.
struct RootOnlyArea {
  TempDir top;  // 0700, root's
  std::string dir = top / "secret";
  RootOnlyArea() {
    if (mkdir(dir.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + dir);
    WriteFileBytes(dir + "/FILES.BBS", kList);
  }
};

// The board's directory open to its user, and `dirs` of it the user's own.
void GiveToNobody(const Board& board, const std::vector<std::string>& dirs) {
  ASSERT_EQ(chmod(board.root.path().c_str(), 0755), 0);
  for (const std::string& dir : dirs) {
    ASSERT_EQ(chown(board.Host(dir).c_str(), kNobody, kNobody), 0) << dir;
  }
}

// Runs the shell `command` as the board user, to its end.
int AsNobody(const std::string& command) {
  ChildSetup setup;
  setup.env = {{"PATH", "/usr/bin:/bin"}};
  setup.user = kNobody;
  return WaitFor(Launch(setup, {"/bin/sh", "-c", command}));
}

std::string Echoes(const std::vector<std::string>& requests) {
  std::string echoes;
  for (const std::string& request : requests) echoes += Echo(request);
  return echoes;
}

// The planted link to a directory of root's: its list is not renamed,
// rewritten or read, nothing is created beside it, and the requests after it
// count. The link is found as written and in another case alike.
TEST(DriveLinks, AListBehindALinkOutOfTheDriveIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "the run must be root's and the area another user's";
  RootOnlyArea secret;
  Board board;
  board.PutList("FILES/UTIL", kList);
  GiveToNobody(board, {"FILES"});
  ASSERT_EQ(AsNobody("cd '" + board.Host("FILES") + "' && ln -s '" + secret.dir +
                     "' EVIL && ln -s '" + secret.dir + "' evil2"),
            0);
  const std::string before = StateOf(secret.dir);
  const std::vector<std::string> requests = {"C:\\FILES\\EVIL\\A.ZIP", "C:\\FILES\\EVIL2\\A.ZIP",
                                             "C:\\FILES\\UTIL\\A.ZIP"};
  board.PutLog(requests);

  ToolRun run = RunTool(board.Options());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, SignOnBox() + Echoes(requests));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(StateOf(secret.dir), before);
  EXPECT_EQ(ReadFileBytes(secret.dir + "/FILES.BBS"), kList);
  EXPECT_EQ(board.Get("FILES/UTIL/FILES.BBS"), Counted(1));

  // tallyman-check names the link, in its words and in its fields.
  ToolOptions check = board.Options(TALLYMAN_CHECK_BIN);
  check.args = {"--tsv", "C:\\FD\\FD.LOG"};
  ToolRun checked = RunTool(check);
  EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
  for (const char* link : {"EVIL", "evil2"}) {
    const std::string host = board.Host(std::string("FILES/") + link);
    EXPECT_NE(checked.out.find("\tno-count\tthe link " + host + " -> " + secret.dir +
                               " is absolute: on drive C: tallyman follows only relative links"
                               " that stay inside the drive's directory\t" +
                               host + "\t"),
              std::string::npos)
        << checked.out;
  }
  EXPECT_EQ(StateOf(secret.dir), before);
}

// Links of every kind in an area, followed or not as the drive's rules say;
// where the system has no openat2 (strace makes it answer ENOSYS), no link on
// a drive is followed at all. The lists the links lead to count just once for
// each request that was followed, and the list outside never.
TEST(DriveLinks, OnlyLinksThatStayInsideTheDriveAreFollowed) {
  const bool haveStrace = !StracePath().empty();
  for (const bool openat2 : {true, false}) {
    if (!openat2 && !haveStrace) {
      std::printf("strace is not installed: the road without openat2 is not tried\n");
      continue;
    }
    TempDir outside;
    WriteFileBytes(outside / "area/FILES.BBS", kList);
    const std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
    Board board;
    board.PutList("AREAS/REAL", kList);
    struct Link {
      const char* name;  // in FILES; a lower-case one is found by the walk that folds case
      std::string target;
      bool followed;  // with openat2
    };
    const Link links[] = {
        {"SIBLING", "../AREAS/REAL", true},
        {"chain", "SIBLING", true},  // a link to a link, both inside
        {"CLIMBS", "../../" + outsideName + "/area", false},
        {"climbs2", "../../" + outsideName + "/area", false},
        {"OUTSIDE", outside / "area", false},
        {"ABSIN", board.Host("AREAS/REAL"), false},  // absolute, though it points inside
    };
    std::vector<std::string> requests = {"C:\\AREAS\\REAL\\A.ZIP"};
    int followed = 1;
    ASSERT_EQ(mkdir(board.Host("FILES").c_str(), 0755), 0);
    for (const Link& link : links) {
      ASSERT_EQ(symlink(link.target.c_str(), board.Host(std::string("FILES/") + link.name).c_str()),
                0);
      std::string upper = link.name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      requests.push_back("C:\\FILES\\" + upper + "\\A.ZIP");
      followed += openat2 && link.followed;
    }
    board.PutLog(requests);
    const std::string before = StateOf(outside / "area");
    const std::vector<std::string> noOpenat2 = {"-e", "trace=openat2", "-e",
                                                "inject=openat2:error=ENOSYS"};

    ToolRun run = openat2 ? RunTool(board.Options()) : RunTraced(noOpenat2, board.Options());
    const char* road = openat2 ? "with openat2" : "without openat2";
    EXPECT_EQ(run.status, 0) << road << "\n" << run.out << run.err;
    EXPECT_EQ(run.out, SignOnBox() + Echoes(requests)) << road;
    EXPECT_EQ(board.Get("AREAS/REAL/FILES.BBS"), Counted(followed)) << road;
    EXPECT_EQ(StateOf(outside / "area"), before) << road;

    ToolOptions check = board.Options(TALLYMAN_CHECK_BIN);
    check.args = {"--tsv", "C:\\FD\\FD.LOG"};
    ToolRun checked = openat2 ? RunTool(check) : RunTraced(noOpenat2, check);
    EXPECT_EQ(checked.status, 1) << road << "\n" << checked.out << checked.err;
    for (size_t i = 0; i < std::size(links); ++i) {
      const std::string row = std::to_string(i + 2) + "\t" + requests[i + 1] + "\t";
      const size_t at = checked.out.find(row);
      ASSERT_NE(at, std::string::npos) << road << "\n" << checked.out;
      const std::string line = checked.out.substr(at, checked.out.find('\n', at) - at);
      const std::string host = board.Host(std::string("FILES/") + links[i].name);
      if (openat2 && links[i].followed) {
        EXPECT_NE(line.find("\tcount\t"), std::string::npos) << road << "\n" << line;
      } else {
        EXPECT_NE(line.find("\tno-count\tthe link " + host + " -> "), std::string::npos)
            << road << "\n"
            << line;
        EXPECT_NE(line.find(openat2 ? (links[i].target[0] == '/' ? "is absolute" : "leads out")
                                    : "without openat2 tallyman follows no link on a drive"),
                  std::string::npos)
            << road << "\n"
            << line;
      }
    }
  }
}

// A log that is, or lies behind, a link out of the drive is not there: the
// usage screen, as for a log that is missing, and nothing of it is read.
TEST(DriveLinks, ALogBehindALinkOutOfTheDriveIsNotThere) {
  TempDir outside;
  struct Case {
    const char* name;
    const char* logName;
    const char* link;  // on the board, to the directory outside or to the log in it
    bool toLog;
  };
  const Case cases[] = {
      {"the log's directory", "C:\\MAIL\\FD.LOG", "MAIL", false},
      {"the log itself", "C:\\FD\\OUT.LOG", "FD/OUT.LOG", true},
  };
  for (const Case& c : cases) {
    Board board;
    board.PutList("FILES", kList);
    WriteFileBytes(outside / "FD.LOG", LogOf({"C:\\FILES\\A.ZIP"}));
    board.PutLog({});
    const std::string target = c.toLog ? outside / "FD.LOG" : outside.path();
    ASSERT_EQ(symlink(target.c_str(), board.Host(c.link).c_str()), 0) << c.name;
    ToolOptions options = board.Options();
    options.args = {c.logName};

    ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out;
    EXPECT_EQ(run.out, SignOnBox() + UsageScreen() + NotFoundLine(c.logName)) << c.name;
    EXPECT_NE(run.err.find(std::string("tallyman: find ") + c.logName), std::string::npos)
        << c.name << "\n"
        << run.err;
    EXPECT_NE(run.err.find(": logfile not found (" + board.Host(c.link) +
                           " is a link that leads out of the drive's directory)\n"),
              std::string::npos)
        << c.name << "\n"
        << run.err;
    EXPECT_EQ(board.Get("FILES/FILES.BBS"), kList) << c.name;

    options.program = TALLYMAN_CHECK_BIN;
    ToolRun checked = RunTool(options);
    EXPECT_EQ(checked.status, 2) << c.name;
    EXPECT_NE(checked.err.find(std::string("logfile ") + c.logName + " not found: the link " +
                               board.Host(c.link) + " -> " + target + " is absolute"),
              std::string::npos)
        << c.name << "\n"
        << checked.err;
  }
}

// Events of `kinds` in a directory, read from the start of the watch.
class Watch {
 public:
  Watch(const std::string& dir, uint32_t kinds) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), kinds) < 0) {
      throw std::runtime_error("cannot watch " + dir + ": " + std::strerror(errno));
    }
  }
  ~Watch() { close(fd_); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The names of the events so far, "(overflow)" for events lost.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return names;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        names.push_back((event->mask & IN_Q_OVERFLOW) != 0 ? "(overflow)"
                        : event->len > 0                   ? event->name
                                                           : "(itself)");
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_ = -1;
};

// The board user swaps the area for a link to root's directory and back, as
// fast as it can, all through a run of thousands of requests. No request
// reaches the directory outside, and every request that reached the area is
// counted there: the count equals the rewrites the area saw, and the list is
// whole.
TEST(DriveLinks, AnAreaSwappedForALinkDuringARunSendsNoRequestOutside) {
  if (geteuid() != 0) GTEST_SKIP() << "the run must be root's and the area another user's";
  constexpr int kRequests = 3000;
  RootOnlyArea secret;
  Board board;
  // The board on a tmpfs: every rewrite flushes the area, and on a disk each
  // flush would wait for the journal the swaps fill.
  ASSERT_EQ(mkdir(board.Host("FILES").c_str(), 0755), 0);
  TmpfsMount memory(board.Host("FILES"), "size=4m");
  if (!memory.mounted()) GTEST_SKIP() << memory.error();
  board.PutList("FILES/UTIL", kList);
  GiveToNobody(board, {"FILES", "FILES/UTIL"});
  const std::string area = board.Host("FILES/UTIL"), swapped = board.Host("FILES/UTIL.LNK");
  ASSERT_EQ(AsNobody("ln -s '" + secret.dir + "' '" + swapped + "'"), 0);
  board.PutLog(std::vector<std::string>(kRequests, "C:\\FILES\\UTIL\\A.ZIP"));
  const std::string before = StateOf(secret.dir);
  // A new list, then the old copy deleted, for each rewrite (inotify would
  // fold two equal events in a row into one).
  Watch rewrites(area, IN_CREATE | IN_DELETE);
  Watch outside(secret.dir, IN_ALL_EVENTS);

  // The swapping starts before the run does.
  const pid_t swapper = StartSwapping(area, swapped);
  ASSERT_GT(swapper, 0) << "the board user could not swap the area";
  ToolRun run = RunTool(board.Options());
  StopSwapping(swapper);
  struct stat status;
  ASSERT_EQ(lstat(area.c_str(), &status), 0);
  if (S_ISLNK(status.st_mode)) {
    ASSERT_EQ(renameat2(AT_FDCWD, area.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE), 0);
  }

  EXPECT_EQ(run.status, 0) << run.err << run.out.substr(run.out.size() - 300);
  EXPECT_EQ(run.out,
            SignOnBox() + Echoes(std::vector<std::string>(kRequests, "C:\\FILES\\UTIL\\A.ZIP")));
  EXPECT_EQ(outside.Names(), std::vector<std::string>{});
  EXPECT_EQ(StateOf(secret.dir), before);
  int deletes = 0;
  const std::vector<std::string> events = rewrites.Names();
  for (size_t i = 0; i < events.size(); ++i) {
    ASSERT_EQ(events[i], i % 2 == 0 ? "FILES.BBS" : "FILES.$$$") << "event " << i;
    deletes += static_cast<int>(i % 2);
  }
  EXPECT_EQ(events.size() % 2, 0u);
  EXPECT_EQ(board.Get("FILES/UTIL/FILES.BBS"), Counted(deletes));
  EXPECT_FALSE(board.Has("FILES/UTIL/FILES.$$$"));
  // The swaps met the run both ways: some requests reached the area, some the link.
  EXPECT_GT(deletes, 0);
  EXPECT_LT(deletes, kRequests);
  std::printf("%d of %d requests reached the area, the others met the link\n", deletes, kRequests);
}

}  // namespace
