// Renaming and deleting directory entries, the two operations that change a
// directory's names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dosfs/dosdir.h"
#include "dosfs/doserror.h"
#include "dosfs/dosname.h"
#include "dosfs/dosops.h"
#include "dosfs/openfiles.h"
#include "fail/errors.h"

namespace {

bool IsOpenEntry(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && IsOpenFile(status.st_dev, status.st_ino);
}

// Looks through `dir` for entries that equal `name` with ASCII letters folded:
// kFileAlreadyOpen when one of them is an open file, kFileAlreadyExists when
// there is any, else 0.
int CheckNewName(const std::string& dir, const std::string& name) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) {
    const int err = errno;
    return DosError(err, DosOp::kRename, err != ENOENT);
  }
  int answer = 0;
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || !FoldEqual(entryName, name)) continue;
    if (IsOpenEntry(JoinHostPath(dir, entryName))) {
      answer = kFileAlreadyOpen;
      break;
    }
    answer = kFileAlreadyExists;
  }
  if (answer == 0 && errno != 0) answer = DosError(errno, DosOp::kRename);
  closedir(stream);
  return answer;
}

// Renames without ever replacing `to`. A file system that cannot promise that
// (RENAME_NOREPLACE unsupported) gets a plain rename after one more look.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat status;
  if (lstat(to.c_str(), &status) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int TryRenameEntry(const std::string& dir, const std::string& from, const std::string& to) {
  const std::string fromPath = JoinHostPath(dir, from);
  struct stat status;
  if (lstat(fromPath.c_str(), &status) != 0) {
    const int err = errno;
    return DosError(err, DosOp::kRename, IsHostDirectory(dir));
  }
  if (IsOpenFile(status.st_dev, status.st_ino)) return kFileAlreadyOpen;
  if (int error = CheckNewName(dir, to)) return error;
  if (int err = RenameNoReplace(fromPath, JoinHostPath(dir, to))) {
    return DosError(err, DosOp::kRename, IsHostDirectory(dir));
  }
  return 0;
}

int TryDeleteEntry(const std::string& hostPath) {
  struct stat status;
  if (lstat(hostPath.c_str(), &status) != 0) {
    const int err = errno;
    return DosError(err, DosOp::kDelete, IsHostDirectory(HostParent(hostPath)));
  }
  // The delete considers plain, read-only and archive entries only: neither a
  // directory nor a hidden (dot) name is found.
  const std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
  if (S_ISDIR(status.st_mode) || name.starts_with('.')) return kFileNotFound;
  if (IsOpenFile(status.st_dev, status.st_ino)) return kFileAlreadyOpen;
  if (!S_ISLNK(status.st_mode) && (status.st_mode & S_IWUSR) == 0) return kPathFileAccessError;
  int result;
  do {
    result = unlink(hostPath.c_str());
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int err = errno;
    return DosError(err, DosOp::kDelete, IsHostDirectory(HostParent(hostPath)));
  }
  return 0;
}
