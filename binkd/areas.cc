#include "binkd/areas.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string OpenAreas(const std::vector<std::string>& paths, std::vector<Area>& areas) {
  for (std::string path : paths) {
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "the area " + path + " cannot be opened: " + std::strerror(errno);
    areas.push_back({path, fd});
  }
  return "";
}

AreaFile FindArea(const std::vector<Area>& areas, const std::string& joinedPath) {
  AreaFile found;
  const size_t slash = joinedPath.rfind('/');
  const std::string dir = joinedPath.substr(0, slash);
  found.name = joinedPath.substr(slash + 1);
  for (const Area& area : areas) {
    const std::string& root = area.path == "/" ? std::string() : area.path;
    const bool inside = dir == root || (dir.starts_with(root) && dir[root.size()] == '/');
    if (!inside || (found.area != nullptr && found.area->path.size() >= area.path.size())) continue;
    found.area = &area;
    found.directory = dir.size() > root.size() ? dir.substr(root.size() + 1) : "";
  }
  return found;
}

int OpenBeneathByWalk(const Area& area, const std::string& directory) {
  int fd = fcntl(area.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -errno;
  size_t at = 0;
  while (at < directory.size()) {
    size_t end = directory.find('/', at);
    if (end == std::string::npos) end = directory.size();
    const std::string part = directory.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      close(fd);
      return -EXDEV;
    }
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    close(fd);
    if (next < 0) return -err;
    fd = next;
  }
  return fd;
}

int OpenBeneath(const Area& area, const std::string& directory) {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string path = directory.empty() ? "." : directory;
  long fd;
  do {
    fd = syscall(SYS_openat2, area.fd, path.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd < 0 && errno == ENOSYS) return OpenBeneathByWalk(area, directory);
  return fd < 0 ? -errno : static_cast<int>(fd);
}
