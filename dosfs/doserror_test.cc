/*
 * Runs DosError over a table of errno values and operations and compares each answer with the
 * expected DOS error number. The rows cover both of its stages: errors of the device or the name,
 * answered alike for every operation, and the rest, which each operation's own switch decides.
 */
#include "dosfs/doserror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "fail/errors.h"

namespace {

using enum DosOp;

// One call of DosError and its answer. The first three fields are passed as its arguments in this
// order.
struct ErrorCase {
  int err;
  DosOp op;
  // Changes the answer only for ENOENT on an open for reading, a rename or a delete; a create or a
  // lookup gives kPathNotFound for ENOENT either way.
  bool dirExists;
  int expected;
};

// The shared stage is asked first, so ENOTDIR is kPathNotFound for an open and a rename alike.
// EBUSY is not in it and reaches the operation's switch: kPermissionDenied for an open or a
// delete, kIllegalFunctionCall for a rename.
TEST(DosError, TableOfConditions) {
  // One errno may need a row for each operation. ENOSPC is kDiskFull for a write or a close,
  // kTooManyFiles for a create and kIllegalFunctionCall for a rename; EINVAL is kBadFileName for a
  // create, kPathFileAccessError for a write and kFileNotFound for an open. An error moved into
  // the shared stage would give all of them the same answer.
  const ErrorCase cases[] = {
      // A missing name, told apart from a missing directory.
      {ENOENT, kOpenForReading, true, kFileNotFound},
      {ENOENT, kOpenForReading, false, kPathNotFound},
      {ENOENT, kRename, true, kFileNotFound},
      {ENOENT, kRename, false, kPathNotFound},
      {ENOENT, kDelete, true, kFileNotFound},
      {ENOENT, kDelete, false, kPathNotFound},
      {ENOENT, kCreate, true, kPathNotFound},
      {ENOENT, kLookup, true, kPathNotFound},
      {ENOTDIR, kOpenForReading, true, kPathNotFound},
      {ENOTDIR, kRename, true, kPathNotFound},
      {ELOOP, kCreate, true, kPathNotFound},
      {EACCES, kLookup, true, kPathFileAccessError},
      // Access denied.
      {EACCES, kOpenForReading, true, kPathFileAccessError},
      {EPERM, kOpenForReading, true, kPathFileAccessError},
      {EISDIR, kOpenForReading, true, kPathFileAccessError},
      {EACCES, kCreate, true, kPathFileAccessError},
      {EISDIR, kCreate, true, kPathFileAccessError},
      {EACCES, kRead, true, kPathFileAccessError},
      {EBADF, kRead, true, kPathFileAccessError},
      {EINVAL, kWrite, true, kPathFileAccessError},
      {EACCES, kDelete, true, kPathFileAccessError},
      {EPERM, kDelete, true, kPathFileAccessError},
      {EISDIR, kDelete, true, kFileNotFound},  // the delete finds no file of the name
      // The rename: the new name exists or access is denied, else an illegal call.
      {EEXIST, kRename, true, kFileAlreadyExists},
      {ENOTEMPTY, kRename, true, kFileAlreadyExists},
      {EACCES, kRename, true, kFileAlreadyExists},
      {EPERM, kRename, true, kFileAlreadyExists},
      {EXDEV, kRename, true, kIllegalFunctionCall},
      {EBUSY, kRename, true, kIllegalFunctionCall},
      {ENOSPC, kRename, true, kIllegalFunctionCall},
      {EMLINK, kRename, true, kIllegalFunctionCall},
      // No room and no handles.
      {ENOSPC, kWrite, true, kDiskFull},
      {EDQUOT, kWrite, true, kDiskFull},
      {EFBIG, kWrite, true, kDiskFull},
      {ENOSPC, kClose, true, kDiskFull},
      {EDQUOT, kSync, true, kDiskFull},
      {ENOSPC, kCreate, true, kTooManyFiles},
      {EDQUOT, kCreate, true, kTooManyFiles},
      {EMFILE, kCreate, true, kTooManyFiles},
      {ENFILE, kCreate, true, kTooManyFiles},
      {EMFILE, kOpenForReading, true, kFileNotFound},
      {ENFILE, kOpenForReading, true, kFileNotFound},
      // Device failures, the same whatever the operation.
      {EROFS, kRename, true, kPermissionDenied},
      {EROFS, kCreate, true, kPermissionDenied},
      {EROFS, kDelete, true, kPermissionDenied},
      {EIO, kRead, true, kDeviceIoError},
      {EIO, kWrite, true, kDeviceIoError},
      {EIO, kClose, true, kDeviceIoError},
      {EIO, kRename, true, kDeviceIoError},
      {EIO, kLookup, true, kDeviceIoError},
      {ENOMEDIUM, kOpenForReading, true, kDiskNotReady},
      {ENOTCONN, kRead, true, kDiskNotReady},
      {EMEDIUMTYPE, kOpenForReading, true, kDiskMediaError},
      {ENXIO, kOpenForReading, true, kDeviceUnavailable},
      {ENODEV, kCreate, true, kDeviceUnavailable},
      // Sharing and lock violations.
      {ETXTBSY, kCreate, true, kPermissionDenied},
      {EAGAIN, kRead, true, kPermissionDenied},
      {EBUSY, kOpenForReading, true, kPermissionDenied},
      {EBUSY, kDelete, true, kPermissionDenied},
      // The name and memory.
      {ENAMETOOLONG, kOpenForReading, true, kBadFileName},
      {ENAMETOOLONG, kRename, true, kBadFileName},
      {EINVAL, kCreate, true, kBadFileName},
      {ENOMEM, kOpenForReading, true, kOutOfMemory},
      {ENOMEM, kRename, true, kOutOfMemory},
      // An open for reading refused for a reason of its own.
      {EINVAL, kOpenForReading, true, kFileNotFound},
  };
  for (const ErrorCase& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every row that differs. The
    // operation is printed as its position in DosOp, counted from 0: op 7 is kRename.
    EXPECT_EQ(DosError(c.err, c.op, c.dirExists), c.expected)
        << strerrorname_np(c.err) << " op " << static_cast<int>(c.op) << " dirExists "
        << c.dirExists;
  }
}

}  // namespace
