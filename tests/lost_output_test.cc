// Standard output that takes nothing: /dev/full, a pipe whose reader is gone
// (SIGPIPE at its default or ignored), a full disk. Every request is counted
// all the same; the run then ends with status 2 and says on standard error,
// in one line, that its output was lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kRequest = "C:\\FILES\\A.ZIP";
constexpr int kRequests = 200;  // some 9 KB of echo lines, more than the small disk holds

std::string ListCounted(int count) { return "A.ZIP        [" + std::to_string(count) + "] x\r\n"; }

const std::string kLost =
    "tallyman: write standard output: the output was lost (No space left on device)\n";
const std::string kLostToPipe =
    "tallyman: write standard output: the output was lost (Broken pipe)\n";

// Runs tallyman with `options`, standard output on `out`, standard input
// from /dev/null and standard error on a pipe, with SIGPIPE as `sigpipe` at
// its start; `out` is closed.
ToolRun RunWithOutput(const ToolOptions& options, int out, void (*sigpipe)(int)) {
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ChildSetup setup = SetupOf(options);
  setup.in = null;
  setup.out = out;
  setup.err = errPipe[1];
  const std::vector<std::string> argv = ArgvOf(options);
  const pid_t pid = LaunchBody(setup, [&]() -> int {
    signal(SIGPIPE, sigpipe);
    ExecProgram(argv);
  });
  close(null);
  close(out);
  close(errPipe[1]);
  ToolRun run;
  run.err = CollectPipes(-1, "", -1, errPipe[0]).err;
  run.status = WaitFor(pid);
  return run;
}

int DevFull() { return open("/dev/full", O_WRONLY | O_CLOEXEC); }

// The write end of a pipe whose read end is closed.
int PipeWithoutReader() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  close(ends[0]);
  return ends[1];
}

TEST(LostOutput, EveryRequestCountsAndTheEndSaysSo) {
  struct Case {
    const char* what;
    std::function<int()> output;
    void (*sigpipe)(int);
    std::string err;
  };
  const std::vector<Case> cases = {
      {"/dev/full", DevFull, SIG_DFL, kLost},
      {"a pipe without a reader, SIGPIPE at its default", PipeWithoutReader, SIG_DFL, kLostToPipe},
      {"a pipe without a reader, SIGPIPE ignored", PipeWithoutReader, SIG_IGN, kLostToPipe},
  };
  for (const Case& c : cases) {
    Board board;
    board.PutList("FILES", ListCounted(0));
    board.PutLog(std::vector<std::string>(kRequests, kRequest));
    ToolRun run = RunWithOutput(board.Options(), c.output(), c.sigpipe);
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(board.Get("FILES/FILES.BBS"), ListCounted(kRequests)) << c.what;
    EXPECT_FALSE(board.Has("FILES/FILES.$$$")) << c.what;
  }
}

// The other ends say why they came, and then that the output was lost.
TEST(LostOutput, TheUsageEndAndTheFatalReportSayItAfterTheirOwnLine) {
  Board board;
  board.PutList("FILES", ListCounted(0));
  board.Put("FILES/FILES.$$$", ListCounted(0));
  board.PutLog({kRequest});
  ToolRun fatal = RunWithOutput(board.Options(), DevFull(), SIG_DFL);
  EXPECT_EQ(fatal.status, 2);
  EXPECT_EQ(fatal.err, "tallyman: rename C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                           "): File already exists (FILES.$$$ is there) (log line 1)\n" + kLost);

  ToolOptions missing = board.Options();
  missing.args = {"C:\\FD\\NOPE.LOG"};
  ToolRun usage = RunWithOutput(missing, DevFull(), SIG_DFL);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "tallyman: find C:\\FD\\NOPE.LOG (" + board.Host("FD/NOPE.LOG") +
                           "): logfile not found (no such file)\n" + kLost);
}

// Output to a file on a disk that fills up: the file holds what fitted, the
// bytes as they were, and the run went on to the end of the log.
TEST(LostOutput, AFullDiskKeepsWhatFittedAndTheRunGoesOn) {
  Board board;
  board.PutList("FILES", ListCounted(0));
  board.PutLog(std::vector<std::string>(kRequests, kRequest));
  TempDir diskDir;
  TmpfsMount disk(diskDir.path(), "size=4k");
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  const std::string outPath = diskDir / "out.txt";
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  ToolRun run = RunWithOutput(board.Options(), out, SIG_DFL);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, kLost);
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), ListCounted(kRequests));
  std::string whole = SignOnBox();
  for (int i = 0; i < kRequests; ++i) whole += Echo(kRequest);
  const std::string kept = ReadFileBytes(outPath);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), whole.size());
  EXPECT_EQ(kept, whole.substr(0, kept.size()));
}

}  // namespace
