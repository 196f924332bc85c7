// A rewritten list keeps every right the old one had: its ACL, its extended
// attributes, its owner and group. A run that cannot give the new list one of
// them stops: before the rename, with nothing touched, where that can be
// known; otherwise with the old list whole under FILES.$$$.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/output.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kList = "A.ZIP        [1] first\r\nB.ZIP        [2] second\r\n";
const std::string kRequest = "C:\\FILES\\A.ZIP";

bool Installed(const std::string& program) {
  return access(("/usr/bin/" + program).c_str(), X_OK) == 0;
}

// Runs a tool of the machine in the board's directory.
ProgramRun InBoard(const Board& board, std::vector<std::string> argv) {
  ProgramOptions options;
  options.argv = std::move(argv);
  options.cwd = board.root.path();
  return RunProgram(options);
}

std::string Output(const Board& board, std::vector<std::string> argv) {
  const ProgramRun run = InBoard(board, std::move(argv));
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST(Rights, TheAclIsTheSameAfterThreeCounts) {
  if (!Installed("setfacl") || !Installed("getfacl")) GTEST_SKIP() << "acl is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> setfacl;
  };
  const Case cases[] = {
      {"a named user and a mask on the list",
       {"setfacl", "-m", "u:daemon:rw,m::r", "FILES/FILES.BBS"}},
      // The new list would get the directory's ACL; the old one has none.
      {"a default ACL on the directory only", {"setfacl", "-d", "-m", "u:daemon:rw", "FILES"}},
  };
  for (const Case& c : cases) {
    Board board;
    board.PutList("FILES", kList);
    chmod(board.List("FILES").c_str(), 0640);
    board.PutLog({kRequest, kRequest, kRequest});
    const ProgramRun set = InBoard(board, c.setfacl);
    if (set.status != 0) {
      GTEST_SKIP() << "the temporary directory's file system takes no ACL: " << set.err;
    }
    const std::string before = Output(board, {"getfacl", "-n", "FILES/FILES.BBS"});
    ToolRun run = RunTool(board.Options());
    ASSERT_EQ(run.status, 0) << c.name << "\n" << run.out << run.err;
    EXPECT_EQ(board.Get("FILES/FILES.BBS"), CleanRewrite(kList, "A.ZIP", 3)) << c.name;
    EXPECT_EQ(Output(board, {"getfacl", "-n", "FILES/FILES.BBS"}), before) << c.name;
  }
}

// Puts the attributes on the list, or says why the file system takes none.
std::string PutAttributes(const Board& board, bool root) {
  std::vector<std::vector<std::string>> commands = {
      {"setfattr", "-n", "user.comment", "-v", "uploads of the week", "FILES/FILES.BBS"}};
  if (root) {
    commands.push_back({"setfattr", "-n", "trusted.board", "-v", "0x00ff10", "FILES/FILES.BBS"});
  }
  for (const auto& command : commands) {
    const ProgramRun set = InBoard(board, command);
    if (set.status != 0)
      return "the temporary directory's file system takes no attribute: " + set.err;
  }
  return "";
}

TEST(Rights, ExtendedAttributesAreKept) {
  if (!Installed("setfattr") || !Installed("getfattr")) GTEST_SKIP() << "attr is not installed";
  const bool root = geteuid() == 0;
  Board board;
  board.PutList("FILES", kList);
  board.PutLog({kRequest, kRequest});
  if (const std::string why = PutAttributes(board, root); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> dump = {"getfattr",       "-d", "-m", "-", "-e", "hex",
                                         "FILES/FILES.BBS"};
  const std::string before = Output(board, dump);
  ASSERT_NE(before.find("user.comment="), std::string::npos) << before;

  ToolRun run = RunTool(board.Options());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), CleanRewrite(kList, "A.ZIP", 2));
  EXPECT_EQ(Output(board, dump), before);
}

// An attribute the system refuses to set on the new list: the run stops
// after the rename, and the old list stays whole under its temporary name.
TEST(Rights, AnAttributeThatCannotBeGivenStopsTheRunWithTheOldListWhole) {
  if (!Installed("setfattr")) GTEST_SKIP() << "attr is not installed";
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  Board board;
  board.PutList("FILES", kList);
  board.PutLog({kRequest});
  if (const std::string why = PutAttributes(board, false); !why.empty()) GTEST_SKIP() << why;
  ToolRun run =
      RunTraced({"-e", "trace=fsetxattr", "-e", "inject=fsetxattr:error=EPERM"}, board.Options());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(kRequest) + Report("Permission denied"));
  EXPECT_NE(run.out.find("at address 1A2F:0236"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "tallyman: keep the rights of C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                         "): Permission denied (the new list cannot be given the old one's "
                         "attribute user.comment (Operation not permitted)) (log line 1)\n");
  EXPECT_EQ(board.Get("FILES/FILES.$$$"), kList);
}

// Every entry of a directory with what a change would show, and the
// directory's own times.
std::string DirectoryState(const std::string& dir) {
  std::vector<std::string> entries;
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return "cannot be read";
  while (const dirent* entry = readdir(stream)) {
    struct stat status;
    const std::string path = dir + "/" + entry->d_name;
    if (lstat(path.c_str(), &status) != 0) continue;
    entries.push_back(std::string(entry->d_name) + " " + std::to_string(status.st_ino) + " " +
                      std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + ":" +
                      std::to_string(status.st_gid) + " " + std::to_string(status.st_size) + " " +
                      std::to_string(status.st_mtim.tv_nsec) + " " +
                      std::to_string(status.st_ctim.tv_nsec));
  }
  closedir(stream);
  std::sort(entries.begin(), entries.end());
  std::string state;
  for (const std::string& entry : entries) state += entry + "\n";
  return state;
}

// The board program's list, in an area its user owns: a run of that user
// cannot give a new list the list's group or owner, so it stops before the
// rename, and tallyman-check says so beforehand.
TEST(Rights, APlainUsersRunThatCannotKeepTheOwnerOrGroupTouchesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the list to other users needs root";
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    std::string words;
  };
  const Case cases[] = {
      {"a list of a group the run is not in", kNobody, 0,
       "the list's group is group 0, which this run is not in"},
      {"a list of another user", 0, kNobody,
       "the list belongs to user 0, and only root can give the new list to another user"},
  };
  for (const Case& c : cases) {
    Board board;
    board.PutList("FILES", kList);
    board.PutLog({kRequest});
    ASSERT_EQ(chmod(board.root.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(board.Host("FILES").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(board.List("FILES").c_str(), 0664), 0);
    ASSERT_EQ(chown(board.List("FILES").c_str(), c.owner, c.group), 0);
    const std::string before = DirectoryState(board.Host("FILES"));

    ToolOptions options = board.Options();
    options.user = kNobody;
    ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(kRequest) + Report("Permission denied"))
        << c.name;
    EXPECT_NE(run.out.find("at address 1A2F:01FE"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "tallyman: keep the rights of C:\\FILES\\FILES.BBS (" + board.List("FILES") +
                           "): Permission denied (" + c.words + ") (log line 1)\n")
        << c.name;
    EXPECT_EQ(board.Get("FILES/FILES.BBS"), kList) << c.name;
    EXPECT_EQ(DirectoryState(board.Host("FILES")), before) << c.name;

    ToolOptions check = board.Options(TALLYMAN_CHECK_BIN);
    check.user = kNobody;
    ToolRun predicted = RunTool(check);
    EXPECT_EQ(predicted.status, 2) << c.name << "\n" << predicted.err;
    EXPECT_NE(predicted.out.find("would stop the run: the new list could not keep the rights of "
                                 "the old one: " +
                                 c.words + " (Permission denied)"),
              std::string::npos)
        << c.name << "\n"
        << predicted.out;
  }
}

}  // namespace
