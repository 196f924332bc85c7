#include "dosfs/helddir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dosfs/dirlock.h"
#include "dosfs/dospath.h"

namespace {

// The one directory HoldDirectoryOf holds, while it holds it.
HeldDirectory held;

}  // namespace

int OpenDirectory(const std::string& path, HeldDirectory& dir) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  dir.fd = fd;
  dir.path = path;
  return 0;
}

int HoldDirectory(const std::string& path, HeldDirectory& dir) {
  if (int err = OpenDirectory(path, dir)) return err;
  LockForRewrite(dir);
  return 0;
}

HeldDirectory HoldDirectoryOf(std::string_view dosPath) {
  HeldDirectory dir;
  HostEntry where = FindDosDirectory(dosPath, true);
  // A missing directory, an unmapped drive or an empty name; a look the
  // system refused is left to the probe, which reports it.
  dir.leadsNowhere = where.error == kPathNotFound || where.error == kBadFileName;
  dir.dosPath = dosPath;  // for the line that tells a wait for the lock
  if (where.error == 0 && HoldDirectory(where.dir, dir) == 0) {
    held = dir;
  }
  return dir;
}

void ReleaseDirectory(HeldDirectory& dir) {
  if (dir.fd >= 0 && dir.fd == held.fd) held = HeldDirectory();
  if (dir.fd >= 0) {
    ForgetDirectoryLock(dir.fd);
    close(dir.fd);  // closing the descriptor gives up the lock
  }
  dir.fd = -1;
  dir.dosPath.clear();
}

const HeldDirectory* HeldFor(std::string_view dosPath) {
  return held.fd >= 0 && held.dosPath == dosPath ? &held : nullptr;
}

const HeldDirectory* HeldAt(const std::string& path) {
  return held.fd >= 0 && held.path == path ? &held : nullptr;
}
