// The interrupt keys and a reader that goes away: neither stops a run, and
// every request of the log is counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"

namespace {

constexpr int kRequests = 3000;
const std::string kRequest = "C:\\FILES\\A.ZIP";
const std::string kList =
    "-- Utilities --\r\nA.ZIP        [0] the tool\r\nB.ZIP        [5] other\r\n";

std::string CountedList(int count) {
  return "-- Utilities --\r\nA.ZIP        [" + std::to_string(count) +
         "] the tool\r\nB.ZIP        [5] other\r\n";
}

void PutLongRun(const Board& board) {
  board.PutList("FILES", kList);
  board.PutLog(std::vector<std::string>(kRequests, kRequest));
}

std::string EchoOfEveryRequest() {
  std::string out = SignOnBox();
  for (int i = 0; i < kRequests; ++i) out += Echo(kRequest);
  return out;
}

// True once the run has begun its rewrites.
bool RewritesHaveBegun(const Board& board) {
  if (board.Has("FILES/FILES.$$$") || !board.Has("FILES/FILES.BBS")) return true;
  try {
    return board.Get("FILES/FILES.BBS") != kList;
  } catch (...) {
    return true;  // gone between the look and the read
  }
}

TEST(Signals, InterruptKeysDoNotStopARun) {
  Board board;
  PutLongRun(board);
  TempDir outDir;
  int out = open((outDir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  pid_t pid = StartTool(board.Options(), out);
  close(out);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!RewritesHaveBegun(board) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Ctrl-C and Ctrl-\ over and over while the rewrites run.
  int sent = 0, status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, sent % 2 == 0 ? SIGINT : SIGQUIT);
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(sent, 10) << "the run ended before the keys could reach it";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(outDir / "out"), EchoOfEveryRequest());
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CountedList(kRequests));
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
}

// tallyman LOG | head -n 1: the reader takes the first bytes and goes away.
// The run counts every request and ends with the status of lost output.
TEST(Signals, AnOutputPipeClosedEarlyDoesNotStopARun) {
  Board board;
  PutLongRun(board);
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  pid_t pid = StartTool(board.Options(), pipeEnds[1]);
  close(pipeEnds[1]);
  char first[16];
  ASSERT_GT(read(pipeEnds[0], first, sizeof first), 0);
  close(pipeEnds[0]);

  int status = WaitFor(pid);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CountedList(kRequests));
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
}

}  // namespace
