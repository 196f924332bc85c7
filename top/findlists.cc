#include "top/findlists.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "dosfs/dospath.h"

namespace {

// The name of a directory; for "." and the like, that of the directory it resolves to.
std::string AreaName(const std::string& dir) {
  std::string name = dir.substr(dir.find_last_of('/') + 1);
  if (!name.empty() && name != "." && name != "..") return name;
  std::unique_ptr<char, decltype(&free)> resolved(realpath(dir.c_str(), nullptr), &free);
  if (resolved == nullptr) return name;
  const std::string full = resolved.get();
  name = full.substr(full.find_last_of('/') + 1);
  return name.empty() ? "/" : name;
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

bool SearchTree(const std::string& dir, std::vector<FoundList>& lists, std::string& error) {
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
      lists.push_back({list, AreaName(dir)});
    }
  }
  std::vector<std::string> subdirs;
  if (int err = SubDirectories(dir, subdirs)) {
    error = dir + ": " + std::strerror(err);
    return false;
  }
  for (const std::string& subdir : subdirs) {
    if (!SearchTree(subdir, lists, error)) return false;
  }
  return true;
}

}  // namespace

bool FindLists(const std::string& path, std::vector<FoundList>& lists, std::string& error) {
  const std::string trimmed = Trimmed(path);
  struct stat status;
  if (stat(trimmed.c_str(), &status) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISREG(status.st_mode)) {
    lists.push_back({trimmed, AreaName(HostParent(trimmed))});
    return true;
  }
  // A FIFO or a device named as a list would hold the run up, or never end.
  if (!S_ISDIR(status.st_mode)) {
    error = path + ": neither a list nor a directory";
    return false;
  }
  const size_t before = lists.size();
  if (!SearchTree(trimmed, lists, error)) return false;
  if (lists.size() == before) {
    error = path + ": no FILES.BBS in this directory or below it";
    return false;
  }
  return true;
}
