// The operator's recovery after a failed rewrite, end to end: the commands
// exactly as the manual page prints them, run by sh in the list's directory
// of a board that a real failure left behind, then the requests the failed
// run did not count, given to tallyman in a log of their own as the page
// says. Afterwards the board must be byte for byte what a run without the
// failure makes of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/generated_list.h"
#include "tests/support/log_lines.h"
#include "tests/support/man_page.h"
#include "tests/support/output.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kGames = "A.ZIP        [1] first\r\nB.ZIP        second\r\n";
const std::string kA = "C:\\FILES\\GAMES\\A.ZIP", kB = "C:\\FILES\\GAMES\\B.ZIP";
const std::string kUtil = "X.ZIP        [4] x\r\nY.ZIP        y\r\n";
const std::string kX = "C:\\FILES\\UTIL\\X.ZIP";

// The recovery commands of the manual page, by the case they are for.
struct PageCommands {
  std::string renameBack;  // only the old list is left
  std::string compare;     // both lists are there
  std::string keepOld;     // the new list is shorter
  std::string keepNew;     // the new list is complete
};

PageCommands RecoveryCommands() {
  std::vector<std::string> onlyOld, both;
  for (const ManDisplay& display : ManDisplays("FILES.$$$ AND RECOVERY")) {
    if (display.item == "1.") onlyOld.push_back(display.text);
    if (display.item == "2.") both.push_back(display.text);
  }
  if (onlyOld.size() != 1 || both.size() != 3) {
    ADD_FAILURE() << "the manual page's recovery no longer has one command in step 1 and three"
                     " in step 2 (compare, keep the old list, keep the new one)";
    return {};
  }
  return {onlyOld[0], both[0], both[1], both[2]};
}

// A command line run by sh in `dir`, as the operator pastes it.
ProgramRun Shell(const std::string& command, const std::string& dir) {
  ProgramOptions options;
  options.argv = {"/bin/sh", "-c", command};
  options.cwd = dir;
  return RunProgram(options);
}

// Every directory and file below `root`, by relative path, with a file's bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root);
    tree[relative] = entry.is_directory() ? "(a directory)" : ReadFileBytes(entry.path());
  }
  return tree;
}

// "" when the trees are equal, else the first path where they differ.
std::string FirstDifference(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want) {
  for (const auto& [path, bytes] : want) {
    auto it = got.find(path);
    if (it == got.end()) return path + " is missing";
    if (it->second != bytes) return path + " differs:\n" + it->second + "\ninstead of\n" + bytes;
  }
  for (const auto& [path, bytes] : got) {
    if (!want.contains(path)) return path + " should not be there";
  }
  return "";
}

// The lines of a normal diff that belong to one of the lists.
std::vector<std::string> ChangedLines(const std::string& diff) {
  std::vector<std::string> lines;
  std::istringstream in(diff);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("< ") || line.starts_with("> ")) lines.push_back(line.substr(2));
  }
  return lines;
}

// A failure that leaves the rewrite of the UTIL area's list behind.
struct Failure {
  const char* name;
  std::string disk;  // options of a tmpfs of its own for the area, or ""
  std::string list;  // the area's list
  mode_t mode;       // its permission bits
  std::string request;
  std::string message;
  bool newListLeft;  // a new FILES.BBS stands beside FILES.$$$
  std::string cure;  // options that remount the disk without the cause, or ""
};

void RecoverAndCompare(const Failure& f) {
  SCOPED_TRACE(f.name);
  const std::vector<std::string> sent = {kA, f.request, kB, f.request};
  Board board;
  board.PutList("FILES/GAMES", kGames);
  std::filesystem::create_directories(board.Host("FILES/UTIL"));
  std::unique_ptr<TmpfsMount> disk;
  if (!f.disk.empty()) {
    disk = std::make_unique<TmpfsMount>(board.Host("FILES/UTIL"), f.disk);
    ASSERT_TRUE(disk->mounted()) << disk->error();
  }
  board.PutList("FILES/UTIL", f.list);
  ASSERT_EQ(chmod(board.List("FILES/UTIL").c_str(), f.mode), 0);
  board.PutLog(sent);

  ToolRun run = RunTool(board.Options());
  ASSERT_EQ(run.status, 2) << run.out;
  ASSERT_EQ(MaskAddresses(run.out), SignOnBox() + Echo(kA) + Echo(f.request) + Report(f.message));
  ASSERT_EQ(board.Get("FILES/UTIL/FILES.$$$"), f.list);
  ASSERT_EQ(board.Has("FILES/UTIL/FILES.BBS"), f.newListLeft);

  // Steps 1 and 2, in the list's directory.
  const PageCommands page = RecoveryCommands();
  ASSERT_FALSE(page.compare.empty());
  const std::string dir = board.Host("FILES/UTIL");
  bool newListKept = false;
  if (!f.newListLeft) {
    ProgramRun back = Shell(page.renameBack, dir);
    EXPECT_EQ(back.status, 0) << page.renameBack << back.err;
  } else {
    ProgramRun diff = Shell(page.compare, dir);
    EXPECT_EQ(diff.status, 1) << page.compare << " should find the lists different: " << diff.err;
    const bool shorter = board.Get("FILES/UTIL/FILES.BBS").size() < f.list.size();
    if (!shorter) {
      // Complete: only the requested file's lines differ.
      const std::string name = f.request.substr(f.request.rfind('\\') + 1);
      for (const std::string& line : ChangedLines(diff.out)) {
        EXPECT_TRUE(line.starts_with(name)) << "a changed line of another file: " << line;
      }
    }
    const std::string& keep = shorter ? page.keepOld : page.keepNew;
    ProgramRun kept = Shell(keep, dir);
    EXPECT_EQ(kept.status, 0) << keep << kept.err;
    newListKept = !shorter;
  }
  EXPECT_FALSE(board.Has("FILES/UTIL/FILES.$$$"));

  // Step 3: the cause goes.
  if (!f.cure.empty()) {
    ASSERT_TRUE(disk->Remount(f.cure));
  }

  // Step 4: the echo lines before the last were counted; the last one only
  // when the new list was kept. The rest goes to tallyman in a log of its own.
  size_t echoes = 0;
  for (size_t at = run.out.find("FrontDoor 1.99b "); at != std::string::npos;
       at = run.out.find("FrontDoor 1.99b ", at + 1)) {
    ++echoes;
  }
  const size_t counted = newListKept ? echoes : echoes - 1;
  TempDir cut;
  WriteFileBytes(cut / "REST.LOG",
                 LogOf({sent.begin() + static_cast<std::ptrdiff_t>(counted), sent.end()}));
  ToolOptions rest = board.Options();
  rest.args = {cut / "REST.LOG"};
  ToolRun restRun = RunTool(rest);
  EXPECT_EQ(restRun.status, 0) << restRun.out;

  // The same board and log without the failure.
  Board clean;
  clean.PutList("FILES/GAMES", kGames);
  clean.PutList("FILES/UTIL", f.list);
  clean.PutLog(sent);
  ToolRun cleanRun = RunTool(clean.Options());
  ASSERT_EQ(cleanRun.status, 0) << cleanRun.out;
  EXPECT_EQ(FirstDifference(Tree(board.root.path()), Tree(clean.root.path())), "");
}

TEST(Recovery, ABoardLeftByAFullDiskEndsAsACleanRunWould) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the small disk (a tmpfs) needs root";
  const std::string big = std::string("C:\\FILES\\UTIL\\") + kGeneratedListName;
  const std::vector<Failure> failures = {
      // Room for the old list and about half of the new one.
      {"the disk filled up while the new list was written", "size=640k", GeneratedList(430000),
       0644, big, "Disk full", true, "size=4m"},
      // Room for no entry beyond the old list: the run stops right after the rename.
      {"no room for the new list's entry", "size=64k,nr_inodes=2", kUtil, 0644, kX,
       "Too many files", false, "nr_inodes=16"},
  };
  for (const Failure& f : failures) RecoverAndCompare(f);
}

TEST(Recovery, ABoardLeftByAReadOnlyListEndsAsACleanRunWould) {
  // The old list cannot be deleted: the new list is complete beside it.
  RecoverAndCompare({"a read-only list", "", kUtil, 0444, kX, "Path/File access error", true, ""});
}

}  // namespace
