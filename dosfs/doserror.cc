#include "dosfs/doserror.h"

#include <cerrno>
#include <string>

#include "dosfs/beneath.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

// Failures of the device or of the name itself: the same for every operation.
// 0 when the error is not one of them.
ErrorNumber DeviceOrNameError(int err) {
  switch (err) {
    case EROFS:  // the disk is write-protected
      return kPermissionDenied;
    case ETXTBSY:
    case EAGAIN:  // a sharing or lock violation
      return kPermissionDenied;
    case EIO:
    case EREMOTEIO:
    case EBADMSG:
    case EUCLEAN:
      return kDeviceIoError;
    case ENOMEDIUM:
    case ENOTCONN:  // a network or user-space drive that went away
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
    case ENOLINK:
      return kDiskNotReady;
    case EMEDIUMTYPE:
      return kDiskMediaError;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENOMEM:
      return kOutOfMemory;
    case ENAMETOOLONG:
      return kBadFileName;
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    default:
      return kNoError;
  }
}

ErrorNumber MissingEntry(bool dirExists) { return dirExists ? kFileNotFound : kPathNotFound; }

// A directory that is not there is "Path not found"; one the system will
// not let the run read is not the same, and says so.
ErrorNumber LookupError(int err) {
  switch (err) {
    case ENOENT:
    case EXDEV:  // the way leads out of the drive's directory: not there for the drive
      return kPathNotFound;
    case EACCES:
    case EPERM:
      return kPathFileAccessError;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    default:
      return kDeviceIoError;
  }
}

// An open for reading refused for a reason of its own is "File not found".
ErrorNumber OpenForReadingError(int err, bool dirExists) {
  switch (err) {
    case ENOENT:
      return MissingEntry(dirExists);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EOVERFLOW:
      return kPathFileAccessError;
    case EBUSY:
      return kPermissionDenied;
    default:  // EMFILE, ENFILE: no file handle is free
      return kFileNotFound;
  }
}

ErrorNumber CreateError(int err) {
  switch (err) {
    case ENOENT:  // the directory, or the one a link points into, is missing
      return kPathNotFound;
    case ENOSPC:  // the directory has no room for another entry
    case EDQUOT:
    case EMLINK:
    case EMFILE:  // no file handle is free
    case ENFILE:
      return kTooManyFiles;
    case EINVAL:  // the file system refuses the name
      return kBadFileName;
    case EBUSY:
      return kPermissionDenied;
    default:  // EACCES, EPERM, EISDIR: the creation is refused as access denied
      return kPathFileAccessError;
  }
}

ErrorNumber ReadWriteError(int err, DosOp op) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return op == DosOp::kRead ? kDeviceIoError : kDiskFull;
    case EACCES:
    case EPERM:
    case EBADF:
    case EINVAL:
    case EISDIR:
      return kPathFileAccessError;
    default:
      return kDeviceIoError;
  }
}

// A rename refused for a reason other than a missing name, an existing new
// name or denied access is "Illegal function call".
ErrorNumber RenameError(int err, bool dirExists) {
  switch (err) {
    case ENOENT:
      return MissingEntry(dirExists);
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EACCES:
    case EPERM:
      return kFileAlreadyExists;
    default:  // EBUSY, EXDEV, EINVAL, EMLINK, ENOSPC, EDQUOT, ...
      return kIllegalFunctionCall;
  }
}

// The delete considers plain, read-only and archive entries only: a directory is not found.
ErrorNumber DeleteError(int err, bool dirExists) {
  switch (err) {
    case ENOENT:
      return MissingEntry(dirExists);
    case EISDIR:
      return kFileNotFound;
    case EBUSY:
      return kPermissionDenied;
    default:  // EACCES, EPERM
      return kPathFileAccessError;
  }
}

}  // namespace

ErrorNumber DosError(int err, DosOp op, bool dirExists) {
  NoteHostError(err);
  // Only a look or an open resolves a path beneath a drive's directory: there
  // EXDEV is a link that is not followed, not a second device.
  if (err == EXDEV && (op == DosOp::kLookup || op == DosOp::kOpenForReading)) {
    NoteHostReason("the way holds " + std::string(LinkRefusal()));
  }
  if (ErrorNumber error = DeviceOrNameError(err)) return error;
  switch (op) {
    case DosOp::kLookup:
      return LookupError(err);
    case DosOp::kOpenForReading:
      return OpenForReadingError(err, dirExists);
    case DosOp::kCreate:
      return CreateError(err);
    case DosOp::kRead:
    case DosOp::kWrite:
    case DosOp::kSync:
    case DosOp::kClose:
      return ReadWriteError(err, op);
    case DosOp::kRename:
      return RenameError(err, dirExists);
    case DosOp::kDelete:
      return DeleteError(err, dirExists);
  }
  return kDeviceIoError;
}
