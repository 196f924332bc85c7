// The one flush to disk of a file or a directory.
#pragma once

#include "fail/errors.h"

// Flushes what the descriptor's file or directory holds to disk (fsync, again
// when a signal cuts it short): 0, or the DOS number of the failed sync. What
// the system cannot flush (a device, a pipe, a directory where the file
// system flushes none: EINVAL; a read-only mount: EROFS) has nothing to flush.
ErrorNumber FlushToDisk(int fd);
