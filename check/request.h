// Everything one request would make tallyman's rewrite do, as verdict rows.
//
// The rewrite's stops (the directory, the list, the rename, the copy, the
// lock) are modelled here and in listscan.h, not taken from the rewrite: a
// look must tell why a step would fail without taking it, and a list is never
// changed. The model is kept apart on purpose. What holds it to the rewrite
// is the agreement test (tests/support/agreement.h, from tests/check_test.cc:
// check a board, count on a copy, compare line by line) and the fuzz target
// fuzz/listscan_fuzz.cc (the scan's edits against the copy's own); a change
// to either side of the rewrite must keep both passing.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "check/listscan.h"
#include "check/verdict.h"
#include "scan/checkline.h"

// What the run carries from one request to the next.
struct RunState {
  dev_t logDevice = 0;  // the log, which the run holds open
  ino_t logInode = 0;
  bool utf8 = false;
  // The lines earlier rewrites edited, by the list's place: its directory
  // (device and inode) and its name there. Not by the list's own inode: a
  // rewrite puts a new file under the name, other hard links of the old list
  // keep the old lines, and the number of a file deleted meanwhile (by a run
  // at work beside the check) may come back as another directory's list.
  std::map<std::tuple<dev_t, ino_t, std::string>, EditedLines> edited;
};

// Appends the rows of the request at `logLine`: one for each line whose
// counter the rewrite raises, or one that says why it raises none; then one
// more when the run stops with it. True when the run stops.
bool CheckRequest(RunState& run, size_t logLine, const Request& request,
                  std::vector<Verdict>& rows);
