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

int OpenDirectory(HostPlace place, HeldDirectory& dir) {
  const int fd = OpenPlace(place, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  dir.fd = fd;
  dir.root = place.root;
  dir.path = place.path;
  return 0;
}

int HoldDirectory(HostPlace place, HeldDirectory& dir) {
  if (int err = OpenDirectory(place, dir)) return err;
  LockForRewrite(dir);
  return 0;
}

HeldDirectory HoldDirectoryOf(std::string_view dosPath) {
  HeldDirectory dir;
  HostEntry where = FindDosDirectory(dosPath, true);
  // A missing directory, an unmapped drive or an empty name; a look the
  // system refused is left to the probe, which reports it.
  dir.leadsNowhere = where.error == kPathNotFound || where.error == kBadFileName;
  if (where.error != 0) return dir;
  dir.dosPath = dosPath;  // for the line that tells a wait for the lock
  const int err = HoldDirectory(where.Dir(), dir);
  if (err == 0) {
    held = dir;
  }
  // A link on the way turned into one that leads out of the drive since the look.
  if (err == EXDEV) dir.leadsNowhere = true;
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

const HeldDirectory* HeldAt(HostPlace place) {
  return held.fd >= 0 && held.path == place.path && held.root == place.root ? &held : nullptr;
}
