// A run killed at every file-system call of one rewrite: whatever the call,
// the list is never lost. Either FILES.BBS holds the complete new list, or
// FILES.$$$ holds the whole old one (or the rename has not happened yet).
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/first_difference.h"
#include "tests/support/generated_list.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"

namespace {

struct Call {
  std::string name;  // the system call
  int nth;           // its count among the calls of that name on the two paths
};

// The calls of a trace made by strace -o, in order.
std::vector<Call> CallsOf(const std::string& trace) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // "PID  name(arguments) = result"; the process id is padded with blanks.
    size_t start = line.find_first_not_of("0123456789 ");
    size_t paren = line.find('(');
    if (start == std::string::npos || paren == std::string::npos || paren < start) continue;
    std::string name = line.substr(start, paren - start);
    if (name.empty() || name.find_first_of(" <+") != std::string::npos) continue;
    calls.push_back({name, ++seen[name]});
  }
  return calls;
}

int IndexOf(const std::vector<Call>& calls, const std::string& prefix) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name.rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

int Count(const std::vector<Call>& calls, const std::string& name) {
  int count = 0;
  for (const Call& call : calls) count += call.name == name;
  return count;
}

TEST(Crash, AKillAtEveryCallOfARewriteLosesNoLine) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  // 150 KB of list, made by the tests.
  const std::string oldList = GeneratedList(150000);
  const std::string newList = CleanRewrite(oldList, kGeneratedListName);
  ASSERT_NE(newList, oldList);

  auto freshBoard = [&](Board& board) {
    board.PutList("FILES", oldList);
    board.PutLog({std::string("C:\\FILES\\") + kGeneratedListName});
  };
  auto paths = [](const Board& board) {
    return TracePaths({board.List("FILES"), board.Temp("FILES")});
  };

  // A first run, traced, names the calls made on the list and its temporary name.
  std::vector<Call> calls;
  std::string trace;
  {
    Board board;
    freshBoard(board);
    std::vector<std::string> args = paths(board);
    args.insert(args.end(), {"-e", "trace=%file,%desc"});
    const std::string traceFile = board.Host("trace");
    ToolRun run = RunTraced(args, board.Options(), traceFile);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(SameText(board.Get("FILES/FILES.BBS"), newList));
    trace = ReadFileBytes(traceFile);
    calls = CallsOf(trace);
  }
  const int rename = IndexOf(calls, "rename");
  const int unlink = IndexOf(calls, "unlink");
  ASSERT_GE(rename, 0) << trace;
  ASSERT_GT(unlink, rename);
  EXPECT_GE(Count(calls, "openat") + Count(calls, "open"), 2);
  EXPECT_GE(Count(calls, "write") + Count(calls, "writev"), 1);
  EXPECT_EQ(Count(calls, "fsync"), 1);
  EXPECT_EQ(Count(calls, "close"), 2);

  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    const std::string what = "killed at " + call.name + " #" + std::to_string(call.nth);
    Board board;
    freshBoard(board);
    std::vector<std::string> args = paths(board);
    args.insert(args.end(),
                {"-e", "trace=" + call.name, "-e",
                 "inject=" + call.name + ":signal=SIGKILL:when=" + std::to_string(call.nth)});
    ToolRun run = RunTraced(args, board.Options());
    EXPECT_EQ(run.status, 128 + SIGKILL) << what << "\n" << run.out;

    const bool hasList = board.Has("FILES/FILES.BBS"), hasTemp = board.Has("FILES/FILES.$$$");
    const std::string list = hasList ? board.Get("FILES/FILES.BBS") : "";
    const std::string temp = hasTemp ? board.Get("FILES/FILES.$$$") : "";
    // Never neither: the new list complete, or the old one whole under one of the names.
    EXPECT_TRUE(list == newList || temp == oldList || list == oldList) << what;
    if (static_cast<int>(i) <= rename) {
      EXPECT_TRUE(SameText(list, oldList)) << what << ": the list before its rename";
      EXPECT_FALSE(hasTemp) << what;
    } else if (static_cast<int>(i) <= unlink) {
      EXPECT_TRUE(SameText(temp, oldList)) << what << ": the old list under its temporary name";
      EXPECT_TRUE(SameText(list, newList.substr(0, list.size())))
          << what << ": a prefix of the new list";
    }
  }
}

// Output to a file is written as it happens: a run killed while it counts
// the third request has written the echo lines of all three.
TEST(Crash, AKilledRunsOutputHoldsTheEchoLineOfTheRequestBeingCounted) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  Board board;
  board.PutList("FILES", "A.ZIP        [1] x\r\n");
  const std::vector<std::string> requests = {"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP",
                                             "C:\\FILES\\A.ZIP", "C:\\FILES\\C.ZIP"};
  board.PutLog(requests);
  ToolRun run = RunTraced({"-e", "trace=renameat2", "-e", "inject=renameat2:signal=SIGKILL:when=3"},
                          board.Options());
  EXPECT_EQ(run.status, 128 + SIGKILL);
  EXPECT_EQ(run.out, SignOnBox() + Echo(requests[0]) + Echo(requests[1]) + Echo(requests[2]));
}

}  // namespace
