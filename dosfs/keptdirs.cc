#include "dosfs/keptdirs.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "dosfs/beneath.h"
#include "dosfs/dirlock.h"
#include "dosfs/dirwatch.h"
#include "dosfs/dosname.h"
#include "dosfs/dospath.h"
#include "dosfs/nameclasses.h"

namespace {

struct KeptDirectory {
  std::string key;  // the DOS path it is kept for, and its drive's directory
  int fd = -1;      // open on it, owned here; -1 for a free place
  std::string root;
  std::string path;
  DirectoryStatus status;
  std::vector<int> way;            // the watches of the directories on its way, it the last
  std::vector<std::string> names;  // names[i]: the entry of the i-th directory the way goes on by
  NameClasses classes;
  uint64_t used = 0;
};

KeptDirectory kept[kMostKeptDirectories];
uint64_t uses = 0;

// The keys of recent requests whose directories are not kept: a directory
// is kept at its second request, so a run over many areas once each keeps none.
constexpr size_t kRemembered = 16;
std::string remembered[kRemembered];
size_t nextRemembered = 0;

// A watch is the directory's, whichever way it lies on: it ends with the
// last kept directory whose way goes through it.
struct WatchUse {
  int wd;
  int users;
};
std::vector<WatchUse> watchUses;

// No watch could be had: nothing more is kept in this run.
bool keepingOff = false;

// File systems <linux/magic.h> does not name.
constexpr unsigned long kJfsMagic = 0x3153464a;
constexpr unsigned long kZfsMagic = 0x2fc12fc1;
constexpr unsigned long kBcachefsMagic = 0xca451a4e;
constexpr unsigned long kNtfs3Magic = 0x7366746e;

bool EnoughDescriptors() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  return limit.rlim_cur == RLIM_INFINITY ||
         limit.rlim_cur >= static_cast<rlim_t>(kFewestDescriptorsForKeeping);
}

bool MayKeep() {
  static const bool enough = EnoughDescriptors();
  return enough && !keepingOff;
}

// The key of a DOS path: the text itself, and for a path on a drive the
// drive's directory it leads into. A relative host path is kept under none.
bool KeyOf(std::string_view dosPath, std::string& key) {
  if (OnDrive(dosPath)) {
    const char* driveDir = DriveDirectory(dosPath[0]);
    if (driveDir == nullptr) return false;
    key = std::string(dosPath) + '\n' + driveDir;
    return true;
  }
  if (dosPath.empty() || (dosPath[0] != '\\' && dosPath[0] != '/')) return false;
  key = std::string(dosPath) + '\n';
  return true;
}

int Watch(int fd) {
  const int wd = WatchDirectory(fd);
  if (wd < 0) return -1;
  for (WatchUse& use : watchUses) {
    if (use.wd == wd) {
      ++use.users;
      return wd;
    }
  }
  watchUses.push_back({wd, 1});
  return wd;
}

void Unwatch(int wd) {
  for (size_t i = 0; i < watchUses.size(); ++i) {
    if (watchUses[i].wd != wd) continue;
    if (--watchUses[i].users == 0) {
      StopWatching(wd);
      watchUses.erase(watchUses.begin() + static_cast<long>(i));
    }
    return;
  }
}

// Gives the directory up: its descriptor closed (its lock, when it holds
// one, goes with it) and its watches ended.
void Drop(KeptDirectory& entry) {
  if (entry.fd < 0) return;
  ForgetDirectoryLock(entry.fd);
  close(entry.fd);
  for (int wd : entry.way) Unwatch(wd);
  entry = KeptDirectory();
}

void DropAll() {
  for (KeptDirectory& entry : kept) Drop(entry);
}

// What the `at`-th watch of the way told, taken in: false when the directory
// can no longer be trusted to be the one its path leads to.
bool TakeEvent(KeptDirectory& entry, size_t at, const DirectoryEvent& event) {
  // The directory itself moved, was deleted, changed its rights or is watched no more.
  if (event.name.empty()) return false;
  // An entry of the way under any case of its name: the path may lead elsewhere now.
  if (at + 1 < entry.way.size()) return !FoldEqual(event.name, entry.names[at]);
  if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) NoteEntryAdded(entry.classes, event.name);
  if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) NoteEntryRemoved(entry.classes, event.name);
  return true;
}

void TakeEvents() {
  if (watchUses.empty()) return;
  DirectoryEvent event;
  while (NextDirectoryEvent(event)) {
    if (event.wd < 0 || (event.mask & IN_Q_OVERFLOW) != 0) {
      DropAll();
      continue;
    }
    for (KeptDirectory& entry : kept) {
      for (size_t at = 0; entry.fd >= 0 && at < entry.way.size(); ++at) {
        if (entry.way[at] == event.wd && !TakeEvent(entry, at, event)) Drop(entry);
      }
    }
  }
}

KeptDirectory* Find(const std::string& key) {
  for (KeptDirectory& entry : kept) {
    if (entry.fd >= 0 && entry.key == key) return &entry;
  }
  return nullptr;
}

// True the second time a key is met: the first time it is remembered.
bool SeenBefore(const std::string& key) {
  for (std::string& seen : remembered) {
    if (seen == key) {
      seen.clear();
      return true;
    }
  }
  remembered[nextRemembered] = key;
  nextRemembered = (nextRemembered + 1) % kRemembered;
  return false;
}

KeptDirectory& FreePlace() {
  KeptDirectory* oldest = &kept[0];
  for (KeptDirectory& entry : kept) {
    if (entry.fd < 0) return entry;
    if (entry.used < oldest->used) oldest = &entry;
  }
  Drop(*oldest);
  return *oldest;
}

// Does a new entry of the directory open as `fd` get an ACL from it?
bool PassesAcl(int fd) { return fgetxattr(fd, "system.posix_acl_default", nullptr, 0) >= 0; }

// Watches every directory on the way to `dir`: true with `way` and `names`
// set when that way, looked along with no link followed, leads to `dir`.
bool WatchWay(const HeldDirectory& dir, std::vector<int>& way, std::vector<std::string>& names,
              struct stat& status) {
  std::vector<int> dirs;
  if (OpenWayTo({dir.root, dir.path}, dirs, names) != 0) return false;
  bool watched = true;
  for (int fd : dirs) {
    if (!ToldOfEveryChange(fd)) {
      watched = false;
      break;
    }
    const int wd = Watch(fd);
    if (wd < 0) {
      // A directory the run may not read cannot be watched; anything else
      // (no inotify, no /proc, the limit of watches) stands for the whole run.
      if (errno != EACCES) keepingOff = true;
      watched = false;
      break;
    }
    way.push_back(wd);
  }
  struct stat last;
  const bool same = watched && fstat(dirs.back(), &last) == 0 && fstat(dir.fd, &status) == 0 &&
                    last.st_dev == status.st_dev && last.st_ino == status.st_ino;
  for (int fd : dirs) close(fd);
  if (!same) {
    for (int wd : way) Unwatch(wd);
    way.clear();
  }
  return same;
}

}  // namespace

bool TakeKeptDirectory(std::string_view dosPath, HeldDirectory& dir) {
  std::string key;
  KeptDirectory* entry = KeyOf(dosPath, key) ? Find(key) : nullptr;
  if (entry == nullptr) {
    // What the watches told is taken in at every request, so that it never piles up.
    TakeEvents();
    return false;
  }
  dir.fd = entry->fd;
  dir.root = entry->root;
  dir.path = entry->path;
  dir.dosPath = dosPath;
  dir.kept = true;
  dir.names = &entry->classes;
  dir.status = entry->status;
  // Locked first: whatever another run changed before it let the lock go has been told by then.
  LockForRewrite(dir);
  TakeEvents();
  if (entry->fd != dir.fd) {
    dir = HeldDirectory();
    return false;
  }
  entry->used = ++uses;
  return true;
}

void KeepDirectory(std::string_view dosPath, HeldDirectory& dir) {
  std::string key;
  if (dir.fd < 0 || !MayKeep() || !KeyOf(dosPath, key) || !SeenBefore(key)) return;
  std::vector<int> way;
  std::vector<std::string> names;
  struct stat status;
  if (!WatchWay(dir, way, names, status)) return;
  // The way is watched from now on; the path is looked along once more, so
  // that a change made before it was watched cannot be missed.
  const HostEntry again = FindDosDirectory(dosPath, true);
  if (again.error != 0 || again.dir != dir.path || again.root != dir.root) {
    for (int wd : way) Unwatch(wd);
    return;
  }
  KeptDirectory& entry = FreePlace();
  entry.key = key;
  entry.fd = dir.fd;
  entry.root = dir.root;
  entry.path = dir.path;
  entry.status = {true, status.st_mode, status.st_gid, PassesAcl(dir.fd), geteuid(), getegid()};
  entry.way = std::move(way);
  entry.names = std::move(names);
  if (dir.names != nullptr) entry.classes.expected = dir.names->expected;
  entry.used = ++uses;
  dir.kept = true;
  dir.names = &entry.classes;
  dir.status = entry.status;
}

bool ToldOfEveryChange(int fd) {
  struct statfs system;
  if (fstatfs(fd, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case kJfsMagic:
    case kZfsMagic:
    case kBcachefsMagic:
    case kNtfs3Magic:
    case MSDOS_SUPER_MAGIC:  // vfat and msdos
    case EXFAT_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}
