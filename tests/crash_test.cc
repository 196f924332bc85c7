// A run killed at every file-system call of its rewrites: whatever the call,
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

int Count(const std::vector<Call>& calls, const std::string& name) {
  int count = 0;
  for (const Call& call : calls) count += call.name == name;
  return count;
}

// The calls of each rewrite that mark its steps: its rename and its delete.
struct Steps {
  int rename;
  int unlink;
};

std::vector<Steps> StepsOf(const std::vector<Call>& calls) {
  std::vector<Steps> steps;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name.rfind("rename", 0) == 0) steps.push_back({static_cast<int>(i), -1});
    if (calls[i].name.rfind("unlink", 0) == 0 && !steps.empty()) {
      steps.back().unlink = static_cast<int>(i);
    }
  }
  return steps;
}

TEST(Crash, AKillAtEveryCallOfARewriteLosesNoLine) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* name;
    size_t listBytes;
    int requests;  // all of them for kGeneratedListName in one area
  };
  const Case cases[] = {
      // Written a block at a time through the write buffer.
      {"one request, 150 KB of list", 150000, 1},
      // From the second request on the area is kept open: the list is found
      // without a look along the path, made with its final bits, written
      // straight from the read block, and the old copy deleted without a look.
      {"three requests in one kept area, 2 KB of list", 2000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list after each request, made by the tests.
    std::vector<std::string> lists = {GeneratedList(c.listBytes)};
    for (int r = 0; r < c.requests; ++r) {
      lists.push_back(CleanRewrite(lists.back(), kGeneratedListName));
      ASSERT_NE(lists.back(), lists[lists.size() - 2]);
    }
    auto freshBoard = [&](Board& board) {
      board.PutList("FILES", lists.front());
      board.PutLog(std::vector<std::string>(static_cast<size_t>(c.requests),
                                            std::string("C:\\FILES\\") + kGeneratedListName));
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
      ASSERT_TRUE(SameText(board.Get("FILES/FILES.BBS"), lists.back()));
      trace = ReadFileBytes(traceFile);
      calls = CallsOf(trace);
    }
    const std::vector<Steps> steps = StepsOf(calls);
    ASSERT_EQ(steps.size(), static_cast<size_t>(c.requests)) << trace;
    for (const Steps& step : steps) ASSERT_GT(step.unlink, step.rename) << trace;
    EXPECT_GE(Count(calls, "openat") + Count(calls, "open"), 2 * c.requests);
    EXPECT_GE(Count(calls, "write") + Count(calls, "writev"), c.requests);
    EXPECT_EQ(Count(calls, "fsync"), c.requests);
    EXPECT_EQ(Count(calls, "close"), 2 * c.requests);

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

      // The request the kill came in: the first whose delete was not done.
      size_t r = 0;
      while (r < steps.size() && steps[r].unlink < static_cast<int>(i)) ++r;
      const bool hasList = board.Has("FILES/FILES.BBS"), hasTemp = board.Has("FILES/FILES.$$$");
      const std::string list = hasList ? board.Get("FILES/FILES.BBS") : "";
      const std::string temp = hasTemp ? board.Get("FILES/FILES.$$$") : "";
      if (r == steps.size()) {
        EXPECT_TRUE(SameText(list, lists.back())) << what << ": after the last delete";
        EXPECT_FALSE(hasTemp) << what;
        continue;
      }
      const std::string& before = lists[r];
      const std::string& after = lists[r + 1];
      // Never neither: the new list complete, or the old one whole under one of the names.
      EXPECT_TRUE(list == after || temp == before || list == before) << what;
      if (static_cast<int>(i) <= steps[r].rename) {
        EXPECT_TRUE(SameText(list, before)) << what << ": the list before its rename";
        EXPECT_FALSE(hasTemp) << what;
      } else {
        EXPECT_TRUE(SameText(temp, before)) << what << ": the old list under its temporary name";
        EXPECT_TRUE(SameText(list, after.substr(0, list.size())))
            << what << ": a prefix of the new list";
      }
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
