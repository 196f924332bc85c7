// Resource limits set on the run, as `ulimit -f` and `ulimit -v` set them: a
// file-size limit ends the rewrite in "Disk full", and too little memory ends
// the run in "Out of memory"; neither loses a line of the list.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/first_difference.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"
#include "tests/support/sanitizer.h"

namespace {

const std::string kRequest = "C:\\FILES\\A.ZIP";

// Runs tallyman C:\FD\FD.LOG on the board with the limit set in the child
// before the program is loaded.
ToolRun RunLimited(const Board& board, int resource, rlim_t limit) {
  ToolOptions options = board.Options();
  options.limits = {{resource, static_cast<long>(limit)}};
  return RunTool(options);
}

// A list of about 200 KiB whose requested line is near its top.
std::string LargeList() {
  std::string list = "-- Utilities --\r\nA.ZIP        [7] the tool\r\n";
  for (int i = 0; list.size() < 200 * 1024; ++i) {
    list += "F" + std::to_string(100000 + i) + ".ZIP  [3] a file of the area, number " +
            std::to_string(i) + "\r\n";
  }
  return list;
}

// Without the limit the run is killed by SIGXFSZ without a word.
TEST(Limits, FileSizeLimitEndsTheRewriteInDiskFull) {
  Board board;
  const std::string list = LargeList();
  board.PutList("FILES", list);
  board.PutLog({kRequest});
  constexpr rlim_t kLimit = 64 * 1024;
  ToolRun run = RunLimited(board, RLIMIT_FSIZE, kLimit);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(kRequest) + Report("Disk full"));
  EXPECT_EQ(run.err, "tallyman: write C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                         "): Disk full (File too large) (log line 1)\n");
  EXPECT_TRUE(SameText(board.Get("FILES/FILES.$$$"), list));
  EXPECT_TRUE(
      SameText(board.Get("FILES/FILES.BBS"), CleanRewrite(list, "A.ZIP").substr(0, kLimit)));
}

// The log holds a request line of some 20,000 characters (echoed; its path
// names no file) before the request of A.ZIP; the list a line of 30,000.
struct MemoryBoard {
  Board board;
  std::string list;
  std::string counted;   // the list after the run
  std::string normal;    // what a run without a limit writes
  std::string unmarked;  // the log

  MemoryBoard() {
    list = "-- Utilities --\r\nA.ZIP        [7] the tool\r\n" + std::string(30000, 'D') + "\r\n";
    for (int i = 0; i < 2000; ++i) list += "F" + std::to_string(10000 + i) + ".ZIP  [3] x\r\n";
    const std::string longPath = "C:\\FILES\\" + std::string(20000, 'P') + ".ZIP";
    Reset();
    board.PutLog({longPath, kRequest});
    ToolRun run = RunTool(board.Options());
    if (run.status != 0) throw std::runtime_error("the run without a limit failed: " + run.out);
    normal = run.out;
    counted = board.Get("FILES/FILES.BBS");
  }

  void Reset() const {
    board.PutList("FILES", list);
    if (board.Has("FILES/FILES.$$$")) unlink(board.Temp("FILES").c_str());
  }

  bool ListUntouched() const { return !board.Has("FILES/FILES.$$$") && Bbs() == list; }

  // FILES.BBS as it was, or FILES.$$$ whole beside a new list cut short.
  bool ListWhole() const {
    if (ListUntouched()) return true;
    if (!board.Has("FILES/FILES.$$$") || board.Get("FILES/FILES.$$$") != list) return false;
    const std::string started = Bbs();
    return counted.compare(0, started.size(), started) == 0;
  }

  std::string Bbs() const {
    return board.Has("FILES/FILES.BBS") ? board.Get("FILES/FILES.BBS") : "(none)";
  }
};

enum class MemoryEnd { kNotStarted, kNormal, kReport, kWrong };

// What a run under `limit` came to; a wrong end is described in `why`.
MemoryEnd JudgeRun(const MemoryBoard& memory, rlim_t limit, std::string& why) {
  memory.Reset();
  ToolRun run = RunLimited(memory.board, RLIMIT_AS, limit);
  const std::string masked = MaskAddresses(run.out);
  // The report of the main module, or of the probe's, whose search had no memory.
  const std::string mainReport = Report("Out of memory");
  const std::string probeReport = ProbeReport("Out of memory");
  const std::string& report = masked.ends_with(probeReport) ? probeReport : mainReport;
  // Standard error says it once more, in a line of its own.
  const std::string errLine = run.err.substr(0, run.err.find('\n') + 1);
  const bool said =
      errLine.starts_with("tallyman: ") && (errLine.ends_with(": Out of memory\n") ||
                                            errLine.find(": Out of memory (") != std::string::npos);
  MemoryEnd end = MemoryEnd::kWrong;
  if (run.status == 127 && run.out.empty() && memory.ListUntouched()) {
    end = MemoryEnd::kNotStarted;  // the loader could not map the program
  } else if (run.status == 0 && run.out == memory.normal && run.err.empty() &&
             memory.Bbs() == memory.counted && !memory.board.Has("FILES/FILES.$$$")) {
    end = MemoryEnd::kNormal;
  } else if (run.status == 2 && run.out == "\r\nOut of memory\r\n" && said &&
             memory.ListUntouched()) {
    end = MemoryEnd::kReport;  // too little to start: nothing read, nothing touched
  } else if (run.status == 2 && masked.ends_with(report) && said &&
             memory.normal.compare(0, masked.size() - report.size(), masked, 0,
                                   masked.size() - report.size()) == 0 &&
             memory.ListWhole()) {
    end = MemoryEnd::kReport;
  }
  if (end == MemoryEnd::kWrong) {
    why = "limit " + std::to_string(limit / 1024) + " KiB: status " + std::to_string(run.status) +
          ", output ending " + masked.substr(masked.size() > 120 ? masked.size() - 120 : 0) +
          ", standard error " + run.err.substr(0, 200) + ", FILES.$$$ " +
          (memory.board.Has("FILES/FILES.$$$") ? "there" : "absent") + ", FILES.BBS of " +
          std::to_string(memory.Bbs().size()) + " bytes";
  }
  return end;
}

// Every limit from one at which the program cannot even be loaded to well
// past the one from which it runs through, page by page: the run is not
// loaded, or runs through, or ends in the report "Out of memory" with the
// list whole; never an abort, never another signal, never a lost line.
TEST(Limits, EveryMemoryLimitEndsInTheRunOrTheReport) {
  if (kSanitizerBuild) {
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start-up: no "
                    "address-space limit can be tried under it";
  }
  MemoryBoard memory;
  constexpr rlim_t kPage = 4096, kCoarse = 256 * 1024;
  constexpr rlim_t kPastTheEdge = 2 * 1024 * 1024;
  std::string why;
  rlim_t notLoaded = 0, runsThrough = 0;
  for (rlim_t limit = kCoarse; limit < (rlim_t{1} << 30); limit += kCoarse) {
    MemoryEnd end = JudgeRun(memory, limit, why);
    if (end == MemoryEnd::kNotStarted) notLoaded = limit;
    if (end == MemoryEnd::kNormal) {
      runsThrough = limit;
      break;
    }
  }
  ASSERT_GT(runsThrough, 0u) << "no limit below 1 GiB lets the run through";
  ASSERT_GT(notLoaded, 0u) << "the program was loaded under every limit tried";

  int ends[4] = {};
  int wrong = 0;
  for (rlim_t limit = notLoaded; limit <= runsThrough + kPastTheEdge; limit += kPage) {
    MemoryEnd end = JudgeRun(memory, limit, why);
    ++ends[static_cast<int>(end)];
    if (end == MemoryEnd::kWrong && ++wrong <= 5) ADD_FAILURE() << why;
  }
  std::printf("limits of %zu to %zu KiB: %d not loaded, %d run through, %d reports\n",
              static_cast<size_t>(notLoaded / 1024),
              static_cast<size_t>((runsThrough + kPastTheEdge) / 1024),
              ends[static_cast<int>(MemoryEnd::kNotStarted)],
              ends[static_cast<int>(MemoryEnd::kNormal)],
              ends[static_cast<int>(MemoryEnd::kReport)]);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(ends[static_cast<int>(MemoryEnd::kReport)], 0) << "no limit met the report";
  EXPECT_GT(ends[static_cast<int>(MemoryEnd::kNotStarted)], 0);
  EXPECT_GT(ends[static_cast<int>(MemoryEnd::kNormal)], 0);
}

}  // namespace
