// Everything one request would make tallyman's rewrite do, as verdict rows.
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
