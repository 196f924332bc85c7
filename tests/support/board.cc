/*
 * Lays out drive C of a board in a temporary directory, where the lists and the log must be
 * written before tallyman is run with TALLYMAN_DRIVE_C naming that directory, and reads back what
 * the run left.
 */
#include "tests/support/board.h"

#include <stdexcept>

#include "tests/support/log_lines.h"

void Board::Put(const std::string& relative, const std::string& bytes) const {
  WriteFileBytes(Host(relative), bytes);
}

void Board::PutList(const std::string& dir, const std::string& bytes) const {
  WriteFileBytes(List(dir), bytes);
}

void Board::PutLog(const std::vector<std::string>& sentPaths) const {
  Put("FD/FD.LOG", LogOf(sentPaths));
}

std::string Board::Get(const std::string& relative) const { return ReadFileBytes(Host(relative)); }

bool Board::Has(const std::string& relative) const { return PathExists(Host(relative)); }

ToolOptions Board::Options(const std::string& program) const {
  ToolOptions options;
  options.program = program;
  options.args = {"C:\\FD\\FD.LOG"};
  options.env = {{"TALLYMAN_DRIVE_C", root.path()}};
  return options;
}

PtyOptions Board::OnTerminal(int timeoutMs) const {
  PtyOptions options;
  options.timeoutMs = timeoutMs;
  options.args = {"C:\\FD\\FD.LOG"};
  options.env = {{"TALLYMAN_DRIVE_C", root.path()}};
  return options;
}

ToolRun Board::Request(const std::vector<std::string>& sentPaths) const {
  PutLog(sentPaths);
  return RunTool(Options());
}

// One run on one log that names the file `times` times, on a board that goes when the function
// returns. Any nonzero exit status throws, so a failed run cannot pass for an expected list.
std::string CleanRewrite(const std::string& list, const std::string& fileName, int times) {
  Board board;
  board.PutList("FILES", list);
  board.PutLog(std::vector<std::string>(static_cast<size_t>(times), "C:\\FILES\\" + fileName));
  ToolRun run = RunTool(board.Options());
  if (run.status != 0) throw std::runtime_error("the clean rewrite failed: " + run.out);
  return board.Get("FILES/FILES.BBS");
}
