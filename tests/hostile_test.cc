// A hostile machine: a board user who plants links in an area, lists that are
// not plain files, another program writing a list during its rewrite, several
// runs at once, and looks the system refuses. Whatever happens, no line and
// no count is lost, and a run that could not count says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/log_lines.h"
#include "tests/support/output.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kList = "A.ZIP        [1] first\r\nB.ZIP        [2] second\r\n";
const std::string kNewList = "A.ZIP        [2] first\r\nB.ZIP        [2] second\r\n";
const std::string kRequest = "C:\\FILES\\A.ZIP";

// Makes the board's area FILES the board user's (nobody's), reachable by them.
void GiveAreaToNobody(const Board& board) {
  ASSERT_EQ(chmod(board.root.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(board.Host("FILES").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(board.List("FILES").c_str(), kNobody, kNobody), 0);
}

// Starts `command` with sh as the board user.
pid_t StartAsNobody(const std::string& command) {
  ChildSetup setup;
  setup.env = {{"PATH", "/usr/bin:/bin"}};
  setup.user = kNobody;
  return Launch(setup, {"/bin/sh", "-c", command});
}

// Between the rename of the list and the creation of the new one there is no
// FILES.BBS. A board user who owns the area plants a link to a file of root's
// there; the run (as root) refuses to create through it, and reports.
TEST(Hostile, ALinkPlantedAfterTheRenameIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "the run must be root's and the area another user's";
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  Board board;
  board.PutList("FILES", kList);
  board.PutLog({kRequest});
  board.Put("secret", "root's own file\n");
  GiveAreaToNobody(board);

  // The user tries until the name is free, that is from the rename on.
  pid_t attacker = StartAsNobody("cd '" + board.Host("FILES") + "' && until ln -s '" +
                                 board.Host("secret") + "' FILES.BBS 2>/dev/null; do :; done");
  // The rename's return is held back, so the user's link is there first.
  ToolRun run = RunTraced({"-e", "trace=renameat2", "-e", "inject=renameat2:delay_exit=400000"},
                          board.Options());
  kill(attacker, SIGKILL);
  WaitFor(attacker);

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out),
            SignOnBox() + Echo(kRequest) + Report("Path/File access error"));
  struct stat secret;
  ASSERT_EQ(stat(board.Host("secret").c_str(), &secret), 0);
  EXPECT_EQ(board.Get("secret"), "root's own file\n");
  EXPECT_EQ(secret.st_uid, 0u);
  EXPECT_EQ(board.Get("FILES/FILES.$$$"), kList);
  struct stat planted;
  ASSERT_EQ(lstat(board.List("FILES").c_str(), &planted), 0);
  EXPECT_TRUE(S_ISLNK(planted.st_mode));
}

// A unix socket bound at `path`.
bool MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

// A list that is a link, a FIFO, a directory or a socket is no list to
// rewrite: the run stops before the rename and leaves it exactly as it is.
TEST(Hostile, AListThatIsNotAPlainFileStopsTheRunAndIsLeftAsItIs) {
  struct Case {
    const char* name;
    void (*make)(const Board& board);
    mode_t type;
  };
  const Case cases[] = {
      {"a link to a list elsewhere",
       [](const Board& b) {
         b.Put("elsewhere.bbs", kList);
         symlink(b.Host("elsewhere.bbs").c_str(), b.List("FILES").c_str());
       },
       S_IFLNK},
      {"a link to a device", [](const Board& b) { symlink("/dev/zero", b.List("FILES").c_str()); },
       S_IFLNK},
      {"a FIFO", [](const Board& b) { mkfifo(b.List("FILES").c_str(), 0644); }, S_IFIFO},
      {"a directory", [](const Board& b) { mkdir(b.List("FILES").c_str(), 0755); }, S_IFDIR},
      {"a socket", [](const Board& b) { MakeSocket(b.List("FILES")); }, S_IFSOCK},
  };
  for (const Case& c : cases) {
    Board board;
    board.Put("FILES/A.ZIP", "zip");
    board.PutLog({kRequest});
    c.make(board);
    struct stat before;
    ASSERT_EQ(lstat(board.List("FILES").c_str(), &before), 0) << c.name;
    ASSERT_EQ(before.st_mode & S_IFMT, c.type) << c.name;

    ToolRun run = RunTool(board.Options());
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(MaskAddresses(run.out),
              SignOnBox() + Echo(kRequest) + Report("Path/File access error"))
        << c.name;
    struct stat after;
    ASSERT_EQ(lstat(board.List("FILES").c_str(), &after), 0) << c.name;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_FALSE(board.Has("FILES/FILES.$$$")) << c.name;
    if (board.Has("elsewhere.bbs")) {
      EXPECT_EQ(board.Get("elsewhere.bbs"), kList);
    }
  }
}

// A list with a second name is rewritten as any list: the new list takes the
// name FILES.BBS, and the other name keeps the old list.
TEST(Hostile, AListWithASecondNameIsRewrittenAndTheOtherNameKeepsTheOldList) {
  Board board;
  board.PutList("FILES", kList);
  ASSERT_EQ(link(board.List("FILES").c_str(), board.Host("FILES/ALSO.BBS").c_str()), 0);
  board.PutLog({kRequest});
  ToolRun run = RunTool(board.Options());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), kNewList);
  EXPECT_EQ(board.Get("FILES/ALSO.BBS"), kList);
}

// A board program adds uploads to the list, each line by an open, a write and
// a close, while a long run rewrites it. Every line it added is still there
// afterwards, in FILES.BBS or in FILES.$$$; a run that met it says so.
TEST(Hostile, LinesAnotherProgramAddsDuringARunAreNeverLost) {
  Board board;
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "F" + std::to_string(i) + ".ZIP       [1] a file\r\n";
  board.PutList("FILES", list + "A.ZIP        [1] the one\r\n");
  board.PutLog(std::vector<std::string>(300, kRequest));

  std::atomic<bool> stop = false;
  std::vector<std::string> added;
  std::thread uploader([&] {
    for (int i = 0; !stop; ++i) {
      int fd = open(board.List("FILES").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) continue;  // between the rename and the new list
      const std::string line = "UP" + std::to_string(i) + ".ZIP      uploaded\r\n";
      if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        added.push_back(line);
      }
      close(fd);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  ToolRun run = RunTool(board.Options());
  stop = true;
  uploader.join();

  ASSERT_FALSE(added.empty());
  std::string both = board.Get("FILES/FILES.BBS");
  if (board.Has("FILES/FILES.$$$")) both += board.Get("FILES/FILES.$$$");
  size_t lost = 0;
  for (const std::string& line : added) lost += both.find(line) == std::string::npos;
  EXPECT_EQ(lost, 0u) << "of " << added.size() << " lines added";
  if (run.status != 0) {
    EXPECT_EQ(run.status, 2);
    const std::string out = MaskAddresses(run.out);
    EXPECT_EQ(out.substr(out.rfind("\r\n\r\n") + 2), Report("Permission denied"));
    EXPECT_TRUE(board.Has("FILES/FILES.$$$"));
  }
}

// Several runs at once, each with its own log of requests for one list: the
// rewrites take turns, and every request is counted.
TEST(Hostile, RunsAtOnceTakeTurnsAndCountEveryRequest) {
  constexpr int kRuns = 8, kRequests = 50;
  Board board;
  board.PutList("FILES", "A.ZIP        [0] the one\r\n");
  std::vector<pid_t> runs;
  TempDir outputs;
  for (int i = 0; i < kRuns; ++i) {
    const std::string log = "FD/LINE" + std::to_string(i) + ".LOG";
    board.Put(log, LogOf(std::vector<std::string>(kRequests, kRequest)));
    ToolOptions options = board.Options();
    options.args = {"C:\\" + log};
    int out = open((outputs / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    runs.push_back(StartTool(options, out));
    close(out);
  }
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(WaitFor(runs[static_cast<size_t>(i)]), 0)
        << "run " << i << ": " << ReadFileBytes(outputs / std::to_string(i));
  }
  EXPECT_EQ(board.Get("FILES/FILES.BBS"),
            "A.ZIP        [" + std::to_string(kRuns * kRequests) + "] the one\r\n");
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
}

// A probe that cannot look is not "no list": the run reports what the system
// said instead of passing the requests over uncounted.
TEST(Hostile, AProbeThatCannotLookEndsTheRun) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    const char* lockedDir;  // made unreadable to the run, or nullptr
    long openFiles;         // a limit of open files, or 0
    std::string out;
  };
  const Case cases[] = {
      {"an area the run may not read", "FILES", 0,
       SignOnBox() + Echo(kRequest) + ProbeReport("Path/File access error")},
      {"the log's directory", "FD", 0, SignOnBox() + ProbeReport("Path/File access error")},
      // Standard input, output and error, the drive's directory kept open, the
      // log: a fifth descriptor is the first the run cannot have.
      {"no file handle free", nullptr, 5,
       SignOnBox() + Echo(kRequest) + ProbeReport("Too many files")},
  };
  for (const Case& c : cases) {
    Board board;
    board.PutList("FILES", kList);
    board.PutLog({kRequest});
    ToolOptions options = board.Options();
    if (c.lockedDir != nullptr) {
      ASSERT_EQ(chmod(board.root.path().c_str(), 0755), 0);
      ASSERT_EQ(chmod(board.Host(c.lockedDir).c_str(), 0311), 0);  // no reading
      chmod(board.Host("FD/FD.LOG").c_str(), 0644);
      if (root) options.user = kNobody;  // root reads every directory
    }
    if (c.openFiles > 0) options.limits = {{RLIMIT_NOFILE, c.openFiles}};
    ToolRun run = RunTool(options);
    chmod(board.Host("FILES").c_str(), 0755);
    chmod(board.Host("FD").c_str(), 0755);
    EXPECT_EQ(run.status, 2) << c.name << "\n" << run.out;
    EXPECT_EQ(MaskAddresses(run.out), c.out) << c.name;
    EXPECT_EQ(board.Get("FILES/FILES.BBS"), kList) << c.name;
    EXPECT_FALSE(board.Has("FILES/FILES.$$$")) << c.name;
  }
}

// The directory reaches the disk with the new list's entry before the old
// list's entry is deleted: a power cut never leaves the directory without
// either.
TEST(Hostile, TheDirectoryIsFlushedBeforeTheOldListIsDeleted) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  Board board;
  board.PutList("FILES", kList);
  board.PutLog({kRequest});
  const std::string traceFile = board.Host("trace");
  ToolRun run = RunTraced({"-y", "-e", "trace=fsync,unlinkat"}, board.Options(), traceFile);
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string trace = ReadFileBytes(traceFile);
  // strace -y names each descriptor's file: "fsync(5</board/FILES>) = 0".
  const size_t directorySync = trace.find("<" + board.Host("FILES") + ">) = 0");
  const size_t unlink = trace.find("unlinkat(");
  ASSERT_NE(directorySync, std::string::npos) << "no fsync of the directory:\n" << trace;
  ASSERT_NE(unlink, std::string::npos) << trace;
  EXPECT_LT(directorySync, unlink) << trace;
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), kNewList);
}

}  // namespace

// A log that a board user swapped for a FIFO holds no run up: with no writer
// it reads as an empty log at once, for tallyman and tallyman-check alike;
// a pipe that has a writer is read to its end as before.
TEST(Hostile, AFifoForALogReadsAsAnEmptyLogAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "the run must be root's and the log another user's";
  Board board;
  board.PutList("FILES", kList);
  board.PutLog({kRequest});
  const std::string log = board.Get("FD/FD.LOG");
  ASSERT_EQ(chmod(board.root.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(board.Host("FD").c_str(), kNobody, kNobody), 0);
  std::filesystem::remove(board.Host("FD/FD.LOG"));
  ChildSetup setup;
  setup.env = {{"PATH", "/usr/bin:/bin"}};
  setup.user = kNobody;
  ASSERT_EQ(WaitFor(Launch(setup, {"mkfifo", board.Host("FD/FD.LOG")})), 0);

  for (const std::string program : {TALLYMAN_BIN, TALLYMAN_CHECK_BIN}) {
    ProgramOptions options;
    options.argv = {program, "C:\\FD\\FD.LOG"};
    options.env = {{"TALLYMAN_DRIVE_C", board.root.path()}};
    options.timeoutSeconds = 20;
    const ProgramRun run = RunProgram(options);
    EXPECT_FALSE(run.timedOut) << program;
    EXPECT_EQ(run.status, 0) << program << ": " << run.err;
    EXPECT_EQ(run.err, "") << program;
  }
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), kList);

  // The log through a pipe its writer fills: every request counts.
  ToolOptions piped = board.Options();
  piped.args = {"/dev/stdin"};
  piped.input = log;
  const ToolRun run = RunTool(piped);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, SignOnBox() + Echo(kRequest));
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), kNewList);
}
