#include "check/renamestop.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The inode flags of an open file; 0 where the file system has none.
long FlagsOf(int fd) {
  long flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags;
}

// The rename fails on an immutable or append-only list or directory.
std::string_view FlagWords(long flags) {
  if ((flags & FS_IMMUTABLE_FL) != 0) return "is immutable (chattr +i)";
  if ((flags & FS_APPEND_FL) != 0) return "is append-only (chattr +a)";
  return {};
}

// The mount a file lies on, by its mount id; 0 when the system does not tell.
uint64_t MountOf(int dirFd, const char* name, int flags) {
  struct statx status;
  if (statx(dirFd, name, flags, STATX_MNT_ID, &status) != 0) return 0;
  return (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
}

}  // namespace

RenameBlock FindRenameBlock(const HeldDirectory& dir, const std::string& name) {
  RenameBlock block;
  block.err = EPERM;
  int fd;
  do {
    fd = openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    block.what = FlagWords(FlagsOf(fd));
    close(fd);
    if (!block.what.empty()) return block;
  }
  block.onDirectory = true;
  block.what = FlagWords(FlagsOf(dir.fd));
  if (!block.what.empty()) return block;

  // A file mounted on the list's name cannot be renamed away from it.
  const uint64_t listMount = MountOf(dir.fd, name.c_str(), AT_SYMLINK_NOFOLLOW);
  const uint64_t dirMount = MountOf(dir.fd, "", AT_EMPTY_PATH);
  if (listMount != 0 && dirMount != 0 && listMount != dirMount) {
    block.err = EBUSY;
    block.onDirectory = false;
    block.what = "is a mount point (a file is mounted on it)";
    return block;
  }
  return {};
}
