// The one table that turns an error Linux reports into the error number of
// the failed DOS operation.
#pragma once

#include "fail/errors.h"

enum class DosOp {
  kLookup,          // finding a directory of a path, reading a directory
  kOpenForReading,  // opening an existing file read-only
  kCreate,          // creating or emptying a file for writing
  kRead,
  kWrite,
  kSync,
  kClose,
  kRename,
  kDelete,
};

// The host's text of `err` is noted for the report's Linux-style line.
// `dirExists` tells apart, for ENOENT, a missing entry ("File not found") from
// a missing directory ("Path not found").
ErrorNumber DosError(int err, DosOp op, bool dirExists = true);
