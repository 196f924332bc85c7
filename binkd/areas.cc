/*
 * Turns the directories a sysop names into absolute areas, then tells which area holds a path and
 * how to show it. OpenAreas fills the list the other functions search; where areas lie one within
 * another, the longest path wins. ShownPath and FindArea compare paths as text alone, while
 * OpenAreaDirectory and FileIdentityKey go through OpenPlace from the area's root.
 */
#include "binkd/areas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "binkd/sessions.h"
#include "dosfs/beneath.h"

namespace {

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

}  // namespace

std::string FromWorkingDirectory(const std::string& path) {
  return JoinedPath(path.starts_with('/') ? "/" : WorkingDirectory(), path);
}

std::string OpenAreas(const std::vector<std::string>& paths, std::vector<Area>& areas) {
  for (const std::string& named : paths) {
    const std::string path = FromWorkingDirectory(named);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "the area " + named + " cannot be opened: " + std::strerror(errno);
    // The opening only proves that the directory can be opened; the area keeps its path and no
    // descriptor.
    close(fd);
    areas.push_back({path, named});
  }
  return "";
}

namespace {

// Is `path` `root` or beneath it?
bool Beneath(const std::string& root, const std::string& path) {
  // Any other root ends without a slash, so the byte after it must be one: "/srv/a" holds
  // "/srv/a/X" but not "/srv/ab".
  if (root == "/") return path.starts_with('/');
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string ShownBeneath(const std::string& root, const std::string& named,
                         const std::string& path) {
  if (named.starts_with('/') || !Beneath(root, path)) return path;
  std::string shown = named;
  while (shown.size() > 1 && shown.ends_with('/')) shown.pop_back();
  // The rest begins with a slash or is empty. For the root "/" that slash is the path's own first
  // byte, so nothing is cut off.
  const std::string rest = path.substr(root == "/" ? 0 : root.size());
  if (shown == "." || shown.empty()) return rest.empty() ? "." : rest.substr(1);
  return shown + rest;
}

std::string ShownPath(const std::vector<Area>& areas, const std::string& path) {
  const Area* deepest = nullptr;
  for (const Area& area : areas) {
    if (Beneath(area.path, path) &&
        (deepest == nullptr || area.path.size() > deepest->path.size())) {
      deepest = &area;
    }
  }
  return deepest == nullptr ? path : ShownBeneath(deepest->path, deepest->named, path);
}

// `area` in the result points into `areas`, which must stay unchanged while the result is used.
AreaFile FindArea(const std::vector<Area>& areas, const std::string& joinedPath) {
  AreaFile found;
  const size_t slash = joinedPath.rfind('/');
  found.directory = slash == 0 ? "/" : joinedPath.substr(0, slash);
  found.name = joinedPath.substr(slash + 1);
  for (const Area& area : areas) {
    // With "/" the root becomes empty, so the slash test looks at byte 0 and every absolute
    // directory is inside.
    const std::string& root = area.path == "/" ? std::string() : area.path;
    const std::string& dir = found.directory;
    const bool inside = dir == area.path || (dir.starts_with(root) && dir.size() > root.size() &&
                                             dir[root.size()] == '/');
    if (!inside || (found.area != nullptr && found.area->path.size() >= area.path.size())) continue;
    found.area = &area;
  }
  return found;
}

// `file.area` must not be nullptr here, so callers check what FindArea gave first.
int OpenAreaDirectory(const AreaFile& file, int flags) {
  return OpenPlace({.root = file.area->path, .path = file.directory}, flags);
}

std::string FileIdentityKey(const std::vector<Area>& areas, const std::string& joinedPath) {
  const AreaFile file = FindArea(areas, joinedPath);
  if (file.area == nullptr || file.name.empty()) return "";
  // The path as binkd opened it: a link at its end is followed, beneath the area.
  const int fd = OpenPlace({.root = file.area->path, .path = joinedPath}, O_PATH);
  if (fd < 0) return "";
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  close(fd);
  if (!known) return "";
  return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}
