// The check of a whole log: tallyman's scan, line by line, with every
// request's rewrite predicted instead of done.
#pragma once

#include <cstdio>

#include "check/request.h"
#include "check/verdict.h"
#include "dosfs/fileops.h"

struct CheckOutput {
  std::FILE* out = stdout;
  bool tsv = false;
  bool utf8 = false;
};

// Reads the log from its start, prints the rows as they come and gives the
// totals. 0, or the error number of a failed read of the log.
int CheckLog(FileHandle log, RunState& run, const CheckOutput& output, Totals& totals);
