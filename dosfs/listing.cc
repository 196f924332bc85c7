#include "dosfs/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "dosfs/dospath.h"
#include "dosfs/helddir.h"

namespace {

// A directory last changed this many seconds before it was read is kept: every
// file system the program meets keeps its times to two seconds or better.
constexpr time_t kSettledSeconds = 2;

struct KeptNames {
  bool valid = false;
  std::string root;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec modified{};
  timespec changed{};
  std::vector<std::string> names;
};

KeptNames kept;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

int ListDirectory(HostPlace dir, EntryList& list) {
  if (const HeldDirectory* held = HeldAt(dir)) return ListDirectoryOf(held->fd, list);
  const int fd = OpenPlace(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  list.fd = fd;
  list.ownFd = true;
  list.error = 0;
  list.pos = list.end = 0;
  return 0;
}

int ListDirectoryOf(int dirFd, EntryList& list) {
  if (lseek(dirFd, 0, SEEK_SET) < 0) return errno;
  list.fd = dirFd;
  list.ownFd = false;
  list.error = 0;
  list.pos = list.end = 0;
  return 0;
}

const char* NextEntry(EntryList& list) {
  for (;;) {
    if (list.pos >= list.end) {
      ssize_t got;
      do {
        got = getdents64(list.fd, list.buffer, sizeof list.buffer);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        list.error = got < 0 ? errno : 0;
        return nullptr;
      }
      list.pos = 0;
      list.end = static_cast<size_t>(got);
    }
    auto* entry = reinterpret_cast<const dirent64*>(list.buffer + list.pos);
    list.pos += entry->d_reclen;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) return name;
  }
}

void EndListing(EntryList& list) {
  if (list.ownFd && list.fd >= 0) close(list.fd);
  list.fd = -1;
}

int LookAtEntry(const EntryList& list, HostPlace dir, std::string_view name, struct stat& status) {
  const std::string entry(name);
  if (fstatat(list.fd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(status.st_mode)) return 0;
  struct stat target;
  if (dir.root.empty()) {
    if (fstatat(list.fd, entry.c_str(), &target, 0) == 0) status = target;
    return 0;
  }
  // On a drive what a link points to is looked at only where the drive's rules reach it.
  if (int fd = OpenInPlace(dir, name, O_PATH); fd >= 0) {
    if (fstat(fd, &target) == 0) status = target;
    close(fd);
  }
  return 0;
}

bool HasEntry(HostPlace dir, std::string_view name) {
  struct stat status;
  const std::string entry(name);
  if (const HeldDirectory* held = HeldAt(dir)) {
    return fstatat(held->fd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  }
  return StatInPlace(dir, name, status) == 0;
}

int DirectoryNames(HostPlace dir, const std::vector<std::string>*& names) {
  struct stat status;
  if (const HeldDirectory* held = HeldAt(dir)) {
    if (fstat(held->fd, &status) != 0) return errno;
  } else if (int err = StatInPlace(dir, "", status)) {
    return err;
  }
  if (kept.valid && kept.root == dir.root && kept.path == dir.path && kept.dev == status.st_dev &&
      kept.ino == status.st_ino && SameTime(kept.modified, status.st_mtim) &&
      SameTime(kept.changed, status.st_ctim)) {
    names = &kept.names;
    return 0;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  kept.valid = false;
  kept.names.clear();
  EntryList list;
  if (int err = ListDirectory(dir, list)) return err;
  // The names are kept with the status of the directory they were read from.
  if (fstat(list.fd, &status) != 0) {
    const int err = errno;
    EndListing(list);
    return err;
  }
  while (const char* entry = NextEntry(list)) kept.names.emplace_back(entry);
  EndListing(list);
  if (list.error != 0) return list.error;
  const time_t lastChange = std::max(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
  kept.valid = now.tv_sec - lastChange >= kSettledSeconds;
  kept.root = dir.root;
  kept.path = dir.path;
  kept.dev = status.st_dev;
  kept.ino = status.st_ino;
  kept.modified = status.st_mtim;
  kept.changed = status.st_ctim;
  names = &kept.names;
  return 0;
}
