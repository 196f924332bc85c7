#include "dosfs/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace {

// The drives' directories opened so far, each by the spelling its variable
// gave; a run uses a few drives, and a process that maps many in turn (the
// tests) has the oldest closed.
struct DriveRoot {
  std::string root;
  int fd = -1;
};

constexpr size_t kKeptRoots = 8;
DriveRoot keptRoots[kKeptRoots];
size_t nextRoot = 0;

// openat2 was found missing: every later look walks the components instead.
bool noOpenat2 = false;

// A resolution beneath a directory fails with EAGAIN when a rename elsewhere
// may have moved a ".." it went through; it is tried again, this many times.
constexpr int kRaceRetries = 64;

// The drive's directory itself is the operator's, and found as the system finds it.
int DriveRootFd(std::string_view root) {
  for (const DriveRoot& kept : keptRoots) {
    if (kept.fd >= 0 && kept.root == root) return kept.fd;
  }
  const std::string path(root);
  int fd;
  do {
    fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  DriveRoot& slot = keptRoots[nextRoot];
  nextRoot = (nextRoot + 1) % kKeptRoots;
  if (slot.fd >= 0) close(slot.fd);
  slot.root = path;
  slot.fd = fd;
  return fd;
}

// The part of `place` below its drive's directory, "." for the directory
// itself; false when the path does not begin with the drive's directory.
bool BelowRoot(HostPlace place, std::string& below) {
  std::string_view root = place.root;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (place.path.substr(0, root.size()) != root) return false;
  std::string_view rest = place.path.substr(root.size());
  if (!rest.empty() && rest[0] != '/' && root != "/") return false;
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  below = rest.empty() ? std::string_view(".") : rest;
  return true;
}

int OpenRetrying(int dirFd, const char* path, int flags) {
  int fd;
  do {
    fd = openat(dirFd, path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsLinkAt(int dirFd, const std::string& name) {
  struct stat status;
  return fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

bool IsLink(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISLNK(status.st_mode);
}

// Without openat2: one component at a time from the drive's directory, none
// of them followed if it is a link, and no ".." taken.
int OpenByComponents(int rootFd, const std::string& below, int flags) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= below.size();) {
    size_t slash = below.find('/', start);
    if (slash == std::string::npos) slash = below.size();
    std::string part = below.substr(start, slash - start);
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  if (parts.empty()) return OpenRetrying(rootFd, ".", flags);
  int dirFd = rootFd;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    int fd =
        OpenRetrying(dirFd, parts[i].c_str(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW);
    int err = errno;
    // O_PATH opens a link itself rather than refusing it.
    if (fd >= 0 && last && (flags & O_PATH) != 0 && IsLink(fd)) {
      close(fd);
      fd = -1;
    }
    if (fd < 0 && IsLinkAt(dirFd, parts[i])) err = EXDEV;
    if (dirFd != rootFd) close(dirFd);
    if (fd < 0) {
      errno = err;
      return -1;
    }
    dirFd = fd;
  }
  return dirFd;
}

long Openat2(int dirFd, const char* path, open_how& how) {
  return syscall(SYS_openat2, dirFd, path, &how, sizeof how);
}

int OpenBeneath(int rootFd, const std::string& below, int flags) {
  if (!noOpenat2) {
    open_how how{};
    how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int tries = 0;; ++tries) {
      const long fd = Openat2(rootFd, below.c_str(), how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || (errno == EAGAIN && tries < kRaceRetries)) continue;
      if (errno != ENOSYS) return -1;
      noOpenat2 = true;
      break;
    }
  }
  return OpenByComponents(rootFd, below, flags);
}

}  // namespace

int OpenPlace(HostPlace place, int flags) {
  if (place.root.empty()) return OpenRetrying(AT_FDCWD, std::string(place.path).c_str(), flags);
  std::string below;
  if (!BelowRoot(place, below)) {
    errno = EXDEV;
    return -1;
  }
  const int rootFd = DriveRootFd(place.root);
  if (rootFd < 0) return -1;
  return OpenBeneath(rootFd, below, flags);
}

int OpenInPlace(HostPlace dir, std::string_view name, int flags) {
  // No host name holds a NUL; the C string of such a path would name another entry.
  if (name.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return -1;
  }
  std::string path(dir.path);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return OpenPlace({dir.root, path}, flags);
}

int StatInPlace(HostPlace dir, std::string_view name, struct stat& status) {
  if (dir.root.empty()) {
    std::string path(dir.path);
    if (!name.empty() && (path.empty() || path.back() != '/')) path += '/';
    path += name;
    const int result = name.empty() ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    return result == 0 ? 0 : errno;
  }
  if (name.find('\0') != std::string_view::npos) return ENOENT;
  std::string below;
  if (!BelowRoot(dir, below)) return EXDEV;
  const int rootFd = DriveRootFd(dir.root);
  if (rootFd < 0) return errno;
  // The drive's directory itself is looked in through the descriptor kept for it.
  const int dirFd = below == "." ? rootFd : OpenBeneath(rootFd, below, O_PATH | O_DIRECTORY);
  if (dirFd < 0) return errno;
  const std::string entry(name);
  int result = name.empty() ? fstat(dirFd, &status)
                            : fstatat(dirFd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW);
  result = result == 0 ? 0 : errno;
  if (dirFd != rootFd) close(dirFd);
  return result;
}

bool FollowsLinksOnDrives() {
  if (!noOpenat2) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = Openat2(AT_FDCWD, ".", how);
    if (fd >= 0) close(static_cast<int>(fd));
    if (fd < 0 && errno == ENOSYS) noOpenat2 = true;
  }
  return !noOpenat2;
}

std::string_view LinkRefusal() {
  return FollowsLinksOnDrives() ? "a link that leads out of the drive's directory"
                                : "a link, and no link on a drive is followed without openat2";
}

bool LeadsOutOfDrive(HostPlace place) {
  if (place.root.empty()) return false;
  const int fd = OpenPlace(place, O_PATH);
  if (fd >= 0) close(fd);
  return fd < 0 && errno == EXDEV;
}

std::string LinkText(HostPlace link) {
  const size_t slash = link.path.find_last_of('/');
  const std::string_view dir = slash == std::string_view::npos ? "." : link.path.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? link.path : link.path.substr(slash + 1));
  const int dirFd = OpenPlace({link.root, slash == 0 ? "/" : dir}, O_PATH | O_DIRECTORY);
  if (dirFd < 0) return "";
  char text[PATH_MAX];
  const ssize_t length = readlinkat(dirFd, name.c_str(), text, sizeof text);
  close(dirFd);
  return length > 0 ? std::string(text, static_cast<size_t>(length)) : "";
}

int OpenWayTo(HostPlace place, std::vector<int>& dirs, std::vector<std::string>& names) {
  dirs.clear();
  names.clear();
  std::string below;
  int baseFd;
  if (place.root.empty()) {
    if (!place.path.starts_with('/')) return EINVAL;
    below = place.path.substr(1);
    baseFd = OpenRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
  } else {
    if (!BelowRoot(place, below)) return EXDEV;
    const int rootFd = DriveRootFd(place.root);
    baseFd = rootFd < 0 ? -1 : OpenRetrying(rootFd, ".", O_PATH | O_DIRECTORY);
  }
  if (baseFd < 0) return errno;
  dirs.push_back(baseFd);
  if (below == ".") below.clear();  // the drive's directory itself
  int err = 0;
  for (size_t start = 0; start < below.size() && err == 0;) {
    size_t slash = below.find('/', start);
    if (slash == std::string::npos) slash = below.size();
    std::string part = below.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") {
      err = EINVAL;
      break;
    }
    // A link is opened as a link, which O_DIRECTORY refuses: ENOTDIR.
    const int fd = OpenRetrying(dirs.back(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
      err = errno;
      break;
    }
    dirs.push_back(fd);
    names.push_back(std::move(part));
  }
  if (err != 0) {
    for (int fd : dirs) close(fd);
    dirs.clear();
    names.clear();
  }
  return err;
}
