// tallyman-check's predictions held against what tallyman then does: check a
// board, copy it, run tallyman on the copy, and compare every list line by
// line with the counts check said it would raise.
//
//   Agreement agreement = CheckThenCount(board.path(), "C:\\FD\\FD.LOG");
//   EXPECT_EQ(agreement.mismatches, "") << agreement.checkOut;
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_tool.h"

// One row of tallyman-check --tsv, split at its tabs.
using TsvRow = std::vector<std::string>;
std::vector<TsvRow> TsvRows(const std::string& out);

struct Agreement {
  ToolRun check;            // tallyman-check --tsv on the board
  ToolRun tallyman;         // tallyman on the copy
  std::string mismatches;   // every difference found, one a line; empty when they agree
  size_t countedLines = 0;  // list lines check said would count
};

// The board at `root` has drive C; `env` adds further variables to both runs.
// Also checks that tallyman-check changed nothing on the board.
Agreement CheckThenCount(const std::string& root, const std::string& logPath,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

// A board made from `seed`: areas with lists in every case and line form the
// reading rules know, counters in every form, left-over FILES.$$$ and
// read-only lists now and then, and a log of requests, mail files, lines of
// no request and at times a line of neither layout. Drive C is `root`.
void MakeRandomBoard(unsigned seed, const std::string& root);
