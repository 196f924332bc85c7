// The fatal report under real faults: a disk that fills up during a rewrite, a
// write-protected disk, and device errors injected into single system calls
// with strace. Each run must end with the one report and leave the list and
// its temporary copy as the rewrite's last completed step left them.
#include "tests/support/faults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/first_difference.h"
#include "tests/support/generated_list.h"
#include "tests/support/log_lines.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kListBefore = "A.ZIP        [1] first\r\nB.ZIP        [2] second\r\n";
const std::string kListAfter = "A.ZIP        [2] first\r\nB.ZIP        [2] second\r\n";
const std::string kRequest = "C:\\FILES\\A.ZIP";
// kListBefore with a NUL, which the reading rules drop: its copy goes line by
// line, the lines held in the new list's buffer until it is flushed, and gives
// kListAfter.
const std::string kListWithNul =
    std::string("A.ZIP        [1] fi\0rst\r\n", 25) + "B.ZIP        [2] second\r\n";

// A rewrite of a generated list of `listBytes` on a disk of its own that
// fills up during the copy.
void FillTheDiskDuringTheRewrite(size_t listBytes, const char* mountOptions) {
  const std::string list = GeneratedList(listBytes);
  const std::string request = std::string("C:\\FILES\\") + kGeneratedListName;
  const std::string newList = CleanRewrite(list, kGeneratedListName);
  Board board;
  ASSERT_EQ(mkdir(board.Host("FILES").c_str(), 0755), 0);
  TmpfsMount disk(board.Host("FILES"), mountOptions);
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  board.PutList("FILES", list);
  board.PutLog({request});

  ToolRun run = RunTool(board.Options());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(request) + Report("Disk full"));
  EXPECT_TRUE(SameText(board.Get("FILES/FILES.$$$"), list));
  const std::string written = board.Get("FILES/FILES.BBS");
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), newList.size());
  EXPECT_TRUE(SameText(written, newList.substr(0, written.size())))
      << "not a prefix of the new list";

  // The left-over copy stops the next run at the rename, and it changes nothing.
  ToolRun again = RunTool(board.Options());
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(MaskAddresses(again.out), SignOnBox() + Echo(request) + Report("File already exists"));
  EXPECT_TRUE(SameText(board.Get("FILES/FILES.$$$"), list));
  EXPECT_TRUE(SameText(board.Get("FILES/FILES.BBS"), written));
}

TEST(Faults, ADiskThatFillsUpDuringTheRewriteKeepsTheOldListWhole) {
  struct Case {
    const char* what;
    size_t listBytes;
    const char* mountOptions;  // room for the old list and about half of the new one
  };
  const Case cases[] = {
      {"a list far larger than one write of the new list", 430000, "size=640k"},
      {"a list large enough for the disk's advice to be given on its own thread", 20u << 20,
       "size=30m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillTheDiskDuringTheRewrite(c.listBytes, c.mountOptions);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

TEST(Faults, AWriteProtectedDiskRefusesTheRename) {
  Board board;
  ASSERT_EQ(mkdir(board.Host("FILES").c_str(), 0755), 0);
  TmpfsMount disk(board.Host("FILES"), "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  board.PutList("FILES", kListBefore);
  ASSERT_TRUE(disk.RemountReadOnly());
  board.PutLog({kRequest});

  ToolRun run = RunTool(board.Options());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(kRequest) + Report("Permission denied"));
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), kListBefore);
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
}

// A disk with room for no more entries than the root and the list: the new
// list cannot be created. The list is left only under its temporary name, so
// a later run finds no list for the directory and changes nothing.
TEST(Faults, ADiskWithNoRoomForANewEntryRefusesTheNewList) {
  Board board;
  ASSERT_EQ(mkdir(board.Host("FILES").c_str(), 0755), 0);
  TmpfsMount disk(board.Host("FILES"), "size=64k,nr_inodes=2");
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  board.PutList("FILES", kListBefore);
  board.PutLog({kRequest});

  ToolRun run = RunTool(board.Options());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(kRequest) + Report("Too many files"));
  EXPECT_FALSE(board.Has("FILES/FILES.BBS"));
  EXPECT_EQ(board.Get("FILES/FILES.$$$"), kListBefore);

  ToolRun again = RunTool(board.Options());
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out, SignOnBox() + Echo(kRequest));
  EXPECT_EQ(board.Get("FILES/FILES.$$$"), kListBefore);
}

// What a name holds after the run.
enum class Holds { kNothing, kOldList, kNewList, kEmptyFile };

// How a failed expectation shows it.
void PrintTo(Holds holds, std::ostream* out) {
  switch (holds) {
    case Holds::kNothing:
      *out << "nothing";
      return;
    case Holds::kOldList:
      *out << "the old list";
      return;
    case Holds::kNewList:
      *out << "the new list";
      return;
    case Holds::kEmptyFile:
      *out << "an empty file";
      return;
  }
  *out << "?";
}

Holds WhatIsIn(const Board& board, const std::string& relative,
               const std::string& oldList = kListBefore) {
  if (!board.Has(relative)) return Holds::kNothing;
  const std::string bytes = board.Get(relative);
  if (bytes == oldList) return Holds::kOldList;
  if (bytes == kListAfter) return Holds::kNewList;
  if (bytes.empty()) return Holds::kEmptyFile;
  ADD_FAILURE() << relative << " holds something else, of " << bytes.size()
                << " bytes: " << Window(bytes, 0);
  return Holds::kNothing;
}

// The file a call is made on: the log, the list or its temporary name.
enum class On { kLog, kList, kTemp };

struct Fault {
  const char* name;
  On on;
  std::string syscall;
  std::string error;
  int when;
  std::string message;
  bool echoed;  // the request was read before the failure
  Holds list, temp;
};

std::string PathOf(const Board& board, On on) {
  switch (on) {
    case On::kLog:
      return board.Host("FD/FD.LOG");
    case On::kList:
      return board.List("FILES");
    case On::kTemp:
      return board.Temp("FILES");
  }
  return "";
}

TEST(Faults, DeviceErrorsEndTheRunAtTheStepTheyHit) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  const std::vector<Fault> faults = {
      {"the log's first read", On::kLog, "read", "EIO", 1, "Device I/O error", false,
       Holds::kOldList, Holds::kNothing},
      {"the log's read after a rewrite", On::kLog, "read", "EIO", 2, "Device I/O error", true,
       Holds::kNewList, Holds::kNothing},
      {"the rename", On::kList, "renameat2", "EIO", 1, "Device I/O error", true, Holds::kOldList,
       Holds::kNothing},
      {"the open of the old list", On::kTemp, "openat", "ENOMEDIUM", 1, "Disk not ready", true,
       Holds::kNothing, Holds::kOldList},
      {"the create of the new list", On::kList, "openat", "EMEDIUMTYPE", 1, "Disk-media error",
       true, Holds::kNothing, Holds::kOldList},
      {"the old list's read", On::kTemp, "read", "EIO", 1, "Device I/O error", true,
       Holds::kEmptyFile, Holds::kOldList},
      {"the new list's write", On::kList, "write,writev", "EIO", 1, "Device I/O error", true,
       Holds::kEmptyFile, Holds::kOldList},
      {"the new list's flush to disk", On::kList, "fsync", "ENXIO", 1, "Device unavailable", true,
       Holds::kNewList, Holds::kOldList},
      {"the new list's close", On::kList, "close", "EIO", 1, "Device I/O error", true,
       Holds::kNewList, Holds::kOldList},
      {"the old list's close", On::kTemp, "close", "EIO", 1, "Device I/O error", true,
       Holds::kNewList, Holds::kOldList},
      {"the delete of the old list", On::kTemp, "unlinkat", "ENOMEDIUM", 1, "Disk not ready", true,
       Holds::kNewList, Holds::kOldList},
      // Refusals the table names by their condition, not by a device.
      {"a rename refused as busy", On::kList, "renameat2", "EBUSY", 1, "Illegal function call",
       true, Holds::kOldList, Holds::kNothing},
      {"a create with no handle free", On::kList, "openat", "EMFILE", 1, "Too many files", true,
       Holds::kNothing, Holds::kOldList},
      {"a create in a directory with no room", On::kList, "openat", "ENOSPC", 1, "Too many files",
       true, Holds::kNothing, Holds::kOldList},
  };
  for (const Fault& fault : faults) {
    Board board;
    board.PutList("FILES", kListBefore);
    board.PutLog({kRequest});
    const std::string inject =
        "inject=" + fault.syscall + ":error=" + fault.error + ":when=" + std::to_string(fault.when);
    std::vector<std::string> args = TracePaths({PathOf(board, fault.on)});
    args.insert(args.end(), {"-e", "trace=" + fault.syscall, "-e", inject});
    ToolRun run = RunTraced(args, board.Options());
    EXPECT_EQ(run.status, 2) << fault.name;
    EXPECT_EQ(MaskAddresses(run.out),
              SignOnBox() + (fault.echoed ? Echo(kRequest) : "") + Report(fault.message))
        << fault.name;
    EXPECT_EQ(WhatIsIn(board, "FILES/FILES.BBS"), fault.list) << fault.name << ": FILES.BBS";
    EXPECT_EQ(WhatIsIn(board, "FILES/FILES.$$$"), fault.temp) << fault.name << ": FILES.$$$";
    EXPECT_EQ(board.Get("FD/FD.LOG"), LogOf({kRequest})) << fault.name;
  }
}

// The drive goes away while the old list is read (its last read, that finds
// its end) and the new list still holds its lines unwritten; then the
// report's closing of a file fails too.
// That failure gets a report of its own, the closing goes on with the other
// files, and the run still ends once.
TEST(Faults, ASecondFailureWhileClosingGetsAReportOfItsOwn) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* name;
    std::string closingFault;  // an injection into the report's closing
    Holds list;
  };
  const std::vector<Case> cases = {
      // The new list's lines are lost with the write that failed.
      {"the new list's write", "inject=write:error=EIO:when=1", Holds::kEmptyFile},
      // The old list is closed before the new one: the new list's lines still go out.
      {"the old list's close", "inject=close:error=EIO:when=1", Holds::kNewList},
  };
  for (const Case& c : cases) {
    Board board;
    board.PutList("FILES", kListWithNul);
    board.PutLog({kRequest});
    std::vector<std::string> args = TracePaths({board.Temp("FILES"), board.List("FILES")});
    // The reads: the first block, then the lines one by one from the start, and the end.
    args.insert(args.end(), {"-e", "trace=read,write,close", "-e",
                             "inject=read:error=ENOMEDIUM:when=3", "-e", c.closingFault});
    ToolRun run = RunTraced(args, board.Options());
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(MaskAddresses(run.out),
              SignOnBox() + Echo(kRequest) + Report("Disk not ready") + Report("Device I/O error"))
        << c.name;
    EXPECT_EQ(WhatIsIn(board, "FILES/FILES.BBS", kListWithNul), c.list) << c.name << ": FILES.BBS";
    EXPECT_EQ(WhatIsIn(board, "FILES/FILES.$$$", kListWithNul), Holds::kOldList)
        << c.name << ": FILES.$$$";
  }
}

// A log that is itself a file of a list's directory, under the list's name or
// its temporary name in any case, or the list under another name (a hard
// link): the rewrite stops with "File already open" and the log is never
// renamed, emptied or deleted.
TEST(Faults, ALogInAListsPlaceIsAlreadyOpen) {
  struct Case {
    const char* name;
    std::string logHost;   // where the log lies on the board
    std::string logDos;    // the log path on the command line
    std::string listHost;  // a list of its own beside it, or ""
    bool linked;           // FD/FD.LOG is a hard link of FILES/FILES.BBS
  };
  const std::vector<Case> cases = {
      {"the log is the list", "FILES/FILES.BBS", "C:\\FILES\\FILES.BBS", "", false},
      {"the log is the list, in lower case", "FILES/files.bbs", "C:\\FILES\\FILES.BBS", "", false},
      {"the log has the temporary name", "FILES/FILES.$$$", "C:\\FILES\\FILES.$$$",
       "FILES/FILES.BBS", false},
      {"the log has the temporary name in lower case", "FILES/files.$$$", "C:\\FILES\\FILES.$$$",
       "FILES/FILES.BBS", false},
      {"the log has the temporary name beside a lower-case list", "FILES/FILES.$$$",
       "C:\\FILES\\FILES.$$$", "FILES/files.bbs", false},
      {"the log is a hard link of the list", "FILES/FILES.BBS", "C:\\FD\\FD.LOG", "", true},
  };
  const std::string log = LogOf({"C:\\FILES\\A.ZIP"}) + "A.ZIP        [1] x\r\n";
  for (const Case& c : cases) {
    Board board;
    board.Put(c.logHost, log);
    if (!c.listHost.empty()) board.Put(c.listHost, kListBefore);
    if (c.linked) {
      std::filesystem::create_directories(board.Host("FD"));
      ASSERT_EQ(link(board.Host(c.logHost).c_str(), board.Host("FD/FD.LOG").c_str()), 0);
    }
    ToolOptions options = board.Options();
    options.args = {c.logDos};
    ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(MaskAddresses(run.out),
              SignOnBox() + Echo("C:\\FILES\\A.ZIP") + Report("File already open"))
        << c.name;
    EXPECT_EQ(board.Get(c.logHost), log) << c.name;
    if (!c.listHost.empty()) {
      EXPECT_EQ(board.Get(c.listHost), kListBefore) << c.name;
    }
    // Nothing else appeared beside them.
    const auto entries = std::distance(std::filesystem::directory_iterator(board.Host("FILES")),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, c.listHost.empty() ? 1 : 2) << c.name;
  }
}

}  // namespace
