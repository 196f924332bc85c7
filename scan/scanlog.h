// The scan of the log: one pass, front to back, one line at a time.
#pragma once

#include "dosfs/fileops.h"

// Echoes every request and has its list rewritten before the next line is
// read. True at the end of the log; false at a marked line of no known layout,
// after which nothing more of the log is read.
bool SCANLOG(FileHandle log);
