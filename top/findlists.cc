#include "top/findlists.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dosfs/dospath.h"
#include "dosfs/dostext.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

// Where the lists of one argument lie on the host, and how their areas are
// named: by the DOS path on a drive, else by the host path.
struct Area {
  std::string host;
  std::string shown;
  bool onDrive = false;
};

bool IsDrivePath(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A host path as a bulletin names an area: as the argument gave it, without a "./" before it.
std::string ShownHostPath(const std::string& path) {
  return path.starts_with("./") && path.size() > 2 ? path.substr(2) : path;
}

// The area of the directory `dir` found in `parent`'s tree.
Area SubArea(const Area& parent, const std::string& dir) {
  const std::string name = dir.substr(dir.find_last_of('/') + 1);
  Area sub = parent;
  sub.host = dir;
  if (!parent.onDrive) {
    sub.shown = ShownHostPath(sub.host);
  } else {
    if (sub.shown.back() != '\\') sub.shown += '\\';
    sub.shown += UpperCase(name);
  }
  return sub;
}

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The subdirectories of `dir`, in byte order, read whole before any of them is searched.
int SubDirectories(const std::string& dir, std::vector<std::string>& subdirs) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return errno;
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = JoinHostPath(dir, name);
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) subdirs.push_back(path);
    errno = 0;
  }
  const int error = errno;
  closedir(stream);
  std::sort(subdirs.begin(), subdirs.end());
  return error;
}

bool SearchTree(const Area& area, std::vector<FoundList>& lists, std::string& error) {
  const std::string& dir = area.host;
  std::string name;
  const int found = FindEntryName({.path = dir}, "FILES.BBS", name);
  if (found != 0 && found != kNoSuchEntry) {
    error = dir + ": " + std::strerror(found);
    return false;
  }
  if (found == 0) {
    const std::string list = JoinHostPath(dir, name);
    struct stat status;
    if (lstat(list.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      lists.push_back({list, area.shown});
    }
  }
  std::vector<std::string> subdirs;
  if (int err = SubDirectories(dir, subdirs)) {
    error = dir + ": " + std::strerror(err);
    return false;
  }
  for (const std::string& subdir : subdirs) {
    if (!SearchTree(SubArea(area, subdir), lists, error)) return false;
  }
  return true;
}

// The host path and the area's name of a path argument; false with `error`
// set when a DOS path leads nowhere.
bool AreaOfArgument(const std::string& path, Area& area, std::string& error) {
  if (!IsDrivePath(path)) {
    area.host = Trimmed(path);
    area.shown = ShownHostPath(area.host);
    return true;
  }
  ClearHostError();
  const HostEntry entry = FindDosPath(path);
  if (entry.error != 0) {
    const std::string_view words = NotedHostReason();
    error = path + ": " + ErrorMessage(entry.error) +
            (words.empty() ? "" : " (" + std::string(words) + ")");
    return false;
  }
  area.host = entry.Path();
  area.onDrive = true;
  // The path as DOS writes it: capitals, backslashes, no separator at the end but the root's.
  area.shown = UpperCase(path);
  for (char& c : area.shown) {
    if (c == '/') c = '\\';
  }
  while (area.shown.size() > 3 && area.shown.back() == '\\') area.shown.pop_back();
  if (area.shown.size() == 2) area.shown += '\\';
  return true;
}

}  // namespace

bool FindLists(const std::string& path, std::vector<FoundList>& lists, std::string& error) {
  Area area;
  if (!AreaOfArgument(path, area, error)) return false;
  struct stat status;
  if (stat(area.host.c_str(), &status) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISREG(status.st_mode)) {
    // The area of a list named itself is its directory's.
    std::string shown;
    if (area.onDrive) {
      shown = area.shown.substr(0, area.shown.find_last_of('\\'));
      if (shown.size() == 2) shown += '\\';
    } else {
      shown = ShownHostPath(HostParent(area.host));
    }
    lists.push_back({area.host, shown});
    return true;
  }
  // A FIFO or a device named as a list would hold the run up, or never end.
  if (!S_ISDIR(status.st_mode)) {
    error = path + ": neither a list nor a directory";
    return false;
  }
  const size_t before = lists.size();
  if (!SearchTree(area, lists, error)) return false;
  if (lists.size() == before) {
    error = path + ": no FILES.BBS in this directory or below it";
    return false;
  }
  return true;
}
