#include "dosfs/helddir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dosfs/dirlock.h"
#include "dosfs/dospath.h"
#include "dosfs/keptdirs.h"
#include "dosfs/nameclasses.h"

namespace {

// The one directory HoldDirectoryOf holds, while it holds it.
HeldDirectory held;

// The name classes of a held directory that is not kept: they last for the hold.
NameClasses heldNames;

// The last look at an entry of the held directory, while nothing has changed it.
struct Look {
  int fd = -1;
  std::string name;
  int error = 0;
  struct stat status {};
};
Look look;

void ForgetLook() { look = Look(); }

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

HeldDirectory HoldDirectoryOf(std::string_view dosPath,
                              std::initializer_list<std::string_view> askedNames) {
  HeldDirectory dir;
  if (TakeKeptDirectory(dosPath, dir)) {
    held = dir;
    return dir;
  }
  HostEntry where = FindDosDirectory(dosPath, true);
  // A missing directory, an unmapped drive or an empty name; a look the
  // system refused is left to the probe, which reports it.
  dir.leadsNowhere = where.error == kPathNotFound || where.error == kBadFileName;
  if (where.error != 0) return dir;
  dir.dosPath = dosPath;  // for the line that tells a wait for the lock
  const int err = HoldDirectory(where.Dir(), dir);
  if (err == 0) {
    heldNames = NameClasses();
    if (!where.name.empty()) heldNames.expected.emplace_back(where.name);
    for (std::string_view name : askedNames) heldNames.expected.emplace_back(name);
    dir.names = &heldNames;
    KeepDirectory(dosPath, dir);
    held = dir;
  }
  // A link on the way turned into one that leads out of the drive since the look.
  if (err == EXDEV) dir.leadsNowhere = true;
  return dir;
}

void ReleaseDirectory(HeldDirectory& dir) {
  if (dir.fd >= 0 && dir.fd == held.fd) {
    held = HeldDirectory();
    ForgetLook();
  }
  if (dir.fd >= 0) {
    ForgetDirectoryLock(dir.fd);
    // Closing the descriptor gives up the lock; a kept one is only unlocked.
    if (dir.kept) {
      flock(dir.fd, LOCK_UN);
    } else {
      close(dir.fd);
    }
  }
  if (dir.names == &heldNames) heldNames = NameClasses();
  dir.fd = -1;
  dir.kept = false;
  dir.names = nullptr;
  dir.dosPath.clear();
}

const HeldDirectory* HeldFor(std::string_view dosPath) {
  return held.fd >= 0 && held.dosPath == dosPath ? &held : nullptr;
}

const HeldDirectory* HeldAt(HostPlace place) {
  return held.fd >= 0 && held.path == place.path && held.root == place.root ? &held : nullptr;
}

int StatHeldEntry(const HeldDirectory& dir, const std::string& name, struct stat& status) {
  const bool isHeld = dir.fd >= 0 && dir.fd == held.fd;
  if (isHeld && look.fd == dir.fd && look.name == name) {
    status = look.status;
    return look.error;
  }
  const int error = fstatat(dir.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  // Only an answer that stays true while the directory stays as it is.
  if (isHeld && (error == 0 || error == ENOENT)) look = {dir.fd, name, error, status};
  return error;
}

void NoteEntryMade(const HeldDirectory& dir, std::string_view name) {
  if (dir.fd == look.fd) ForgetLook();
  if (dir.names != nullptr) NoteEntryAdded(*dir.names, name);
}

void NoteEntryGone(const HeldDirectory& dir, std::string_view name) {
  if (dir.fd == look.fd) ForgetLook();
  if (dir.names != nullptr) NoteEntryRemoved(*dir.names, name);
}
