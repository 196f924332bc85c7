// A board on disk for the end-to-end tests: drive C is a temporary directory,
// the lists lie in its areas and the log in C:\FD\FD.LOG, and a run of
// tallyman (on pipes or on a terminal) is set up to count that log.
//
//   Board board;
//   board.PutList("FILES", "A.ZIP        [1] x\r\n");
//   ToolRun run = board.Request({"C:\\FILES\\A.ZIP"});
//   EXPECT_EQ(board.Get("FILES/FILES.BBS"), "A.ZIP        [2] x\r\n");
#pragma once

#include <string>
#include <vector>

#include "tests/support/pty_screen.h"
#include "tests/support/run_tool.h"

struct Board {
  TempDir root;

  std::string Host(const std::string& relative) const { return root / relative; }
  // The host paths of the list and of its temporary name in a directory of the board.
  std::string List(const std::string& dir) const { return Host(dir + "/FILES.BBS"); }
  std::string Temp(const std::string& dir) const { return Host(dir + "/FILES.$$$"); }

  // Writes a file of the board, making the directories above it.
  void Put(const std::string& relative, const std::string& bytes) const;
  void PutList(const std::string& dir, const std::string& bytes) const;
  // C:\FD\FD.LOG as FrontDoor 1.99b writes it when it sends each of `sentPaths`.
  void PutLog(const std::vector<std::string>& sentPaths) const;
  std::string Get(const std::string& relative) const;
  bool Has(const std::string& relative) const;

  // tallyman C:\FD\FD.LOG with drive C on the board; `program` for a companion.
  ToolOptions Options(const std::string& program = TALLYMAN_BIN) const;
  // The same run on a pseudo-terminal, killed when it lasts `timeoutMs`.
  PtyOptions OnTerminal(int timeoutMs = 20000) const;
  // Writes the log of `sentPaths` and runs tallyman on it.
  ToolRun Request(const std::vector<std::string>& sentPaths) const;
};

// The list a clean run writes for requests of `fileName` (`times` rewrites).
std::string CleanRewrite(const std::string& list, const std::string& fileName, int times = 1);
