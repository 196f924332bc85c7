// The entries of a held directory: the check that a list is a plain file,
// renaming, deleting, and flushing the directory to disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dosfs/attributes.h"
#include "dosfs/doserror.h"
#include "dosfs/dosname.h"
#include "dosfs/fileops_try.h"
#include "dosfs/flush.h"
#include "dosfs/listing.h"
#include "dosfs/openfiles.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

// The entry itself, never what a link points to.
int StatEntry(const HeldDirectory& dir, const std::string& name, struct stat& status) {
  return StatHeldEntry(dir, name, status);
}

// The kind of an entry that is not a regular file, in words.
const char* KindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFLNK:
      return "not a file but a symbolic link";
    case S_IFIFO:
      return "not a file but a FIFO";
    case S_IFDIR:
      return "not a file but a directory";
    case S_IFSOCK:
      return "not a file but a socket";
    default:
      return "not a file but a device";
  }
}

ErrorNumber Refused(ErrorNumber error, std::string_view reason) {
  NoteHostReason(reason);
  return error;
}

ErrorNumber AlreadyOpen() {
  return Refused(kFileAlreadyOpen, "a file this run has open has that name");
}

bool IsOpenEntry(const HeldDirectory& dir, const std::string& name) {
  struct stat status;
  return StatEntry(dir, name, status) == 0 && IsOpenFile(status.st_dev, status.st_ino);
}

// The entries of `dir` that equal `name` with ASCII letters folded:
// kFileAlreadyOpen when one of them is an open file, kFileAlreadyExists when
// there is any, else 0.
ErrorNumber CheckNewName(const HeldDirectory& dir, const std::string& name) {
  std::vector<std::string> names;
  if (int err = FoldedNamesIn(dir, name, names)) return DosError(err, DosOp::kRename);
  for (const std::string& entryName : names) {
    if (IsOpenEntry(dir, entryName)) return AlreadyOpen();
  }
  if (names.empty()) return kNoError;
  return Refused(kFileAlreadyExists, names.back() + " is there");
}

// Renames without ever replacing `to`. A file system that cannot promise that
// (RENAME_NOREPLACE unsupported) gets a plain rename after one more look.
int RenameNoReplace(const HeldDirectory& dir, const std::string& from, const std::string& to) {
  if (renameat2(dir.fd, from.c_str(), dir.fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat status;
  if (StatEntry(dir, to, status) == 0) return EEXIST;
  return renameat(dir.fd, from.c_str(), dir.fd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

ErrorNumber TryCheckPlainFile(const HeldDirectory& dir, const std::string& name,
                              FileIdentity& identity) {
  struct stat status;
  if (int err = StatEntry(dir, name, status)) return DosError(err, DosOp::kOpenForReading);
  if (!S_ISREG(status.st_mode)) return Refused(kPathFileAccessError, KindOf(status.st_mode));
  identity = {status.st_dev, status.st_ino, status.st_uid, status.st_gid};
  return kNoError;
}

ErrorNumber TryRenameEntry(const HeldDirectory& dir, const std::string& from, const std::string& to,
                           const FileIdentity* fromFile) {
  FileIdentity file;
  if (fromFile != nullptr) {
    file = *fromFile;
  } else {
    struct stat status;
    if (int err = StatEntry(dir, from, status)) return DosError(err, DosOp::kRename);
    file = {status.st_dev, status.st_ino};
  }
  if (IsOpenFile(file.dev, file.ino)) return AlreadyOpen();
  if (ErrorNumber error = CheckNewName(dir, to)) return error;
  if (int err = RenameNoReplace(dir, from, to)) return DosError(err, DosOp::kRename);
  NoteEntryGone(dir, from);
  NoteEntryMade(dir, to);
  return kNoError;
}

ErrorNumber TrySyncDirectory(const HeldDirectory& dir) { return FlushToDisk(dir.fd); }

ErrorNumber TryDeleteEntry(const HeldDirectory& dir, const std::string& name,
                           const struct stat* known) {
  struct stat status;
  if (known != nullptr) {
    status = *known;
  } else if (int err = StatEntry(dir, name, status)) {
    return DosError(err, DosOp::kDelete);
  }
  // The delete considers plain, read-only and archive entries only: neither a
  // directory nor a hidden (dot) name is found.
  const int attributes = DosAttributes(status, name);
  if ((attributes & (kAttributeDirectory | kAttributeHidden)) != 0) {
    return Refused(kFileNotFound, "a directory or a hidden name");
  }
  if (IsOpenFile(status.st_dev, status.st_ino)) return AlreadyOpen();
  if ((attributes & kAttributeReadOnly) != 0) {
    return Refused(kPathFileAccessError, "read-only: no write permission for its owner");
  }
  int result;
  do {
    result = unlinkat(dir.fd, name.c_str(), 0);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return DosError(errno, DosOp::kDelete);
  NoteEntryGone(dir, name);
  return kNoError;
}
