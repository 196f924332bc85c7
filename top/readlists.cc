#include "top/readlists.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "dosfs/beneath.h"
#include "dosfs/dirlock.h"
#include "dosfs/dospath.h"
#include "dosfs/dostext.h"
#include "dosfs/fileops_try.h"
#include "dosfs/helddir.h"
#include "dosfs/listing.h"
#include "fail/companion.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "top/listfiles.h"

namespace {

std::string Resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved == nullptr ? std::string() : std::string(resolved.get());
}

// Where the lists of one argument lie on the host, and how their areas are
// named: by the DOS path on a drive, else by the host path.
struct Area {
  std::string host;
  std::string shown;
  bool onDrive = false;
  std::string root;  // on a drive, the drive's directory the argument lies beneath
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

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A host path as tallyman finds a log: as written when it stands so,
// else with each component that does not found without regard to case.
// Links are followed as the system follows them, nothing is resolved
// beneath a drive: the path is the operator's own. The path as written
// when it leads nowhere in any case, so that the error names it.
std::string FoundHostPath(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR)) return path;
  ClearHostError();
  const HostEntry where = FindDosDirectory(path, true);
  if (where.error != 0 || !where.root.empty()) return path;
  if (where.name.empty()) return where.dir;
  std::string name;
  if (FindEntryName(where.Dir(), where.name, name) != 0) return path;
  return JoinHostPath(where.dir, name);
}

// The host path and the area's name of a path argument; false with `error`
// set when a DOS path leads nowhere.
bool AreaOfArgument(const std::string& path, Area& area, std::string& error) {
  if (!IsDrivePath(path)) {
    area.host = WithoutTrailingSlashes(FoundHostPath(WithoutTrailingSlashes(path)));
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
  area.root = entry.root;
  // The path as DOS writes it: capitals, backslashes, no separator at the end but the root's.
  area.shown = UpperCase(path);
  for (char& c : area.shown) {
    if (c == '/') c = '\\';
  }
  while (area.shown.size() > 3 && area.shown.back() == '\\') area.shown.pop_back();
  if (area.shown.size() == 2) area.shown += '\\';
  return true;
}

// The area of a list named itself: its directory's.
std::string AreaOfNamedList(const Area& list) {
  if (!list.onDrive) return ShownHostPath(HostParent(list.host));
  std::string shown = list.shown.substr(0, list.shown.find_last_of('\\'));
  if (shown.size() == 2) shown += '\\';
  return shown;
}

void LeaveOut(ListsRead& read, const std::string& what, std::string_view why) {
  CompanionFailure(kTopProgram, what + ": " + std::string(why) + " (left out of the bulletin)", 0);
  ++read.leftOut;
}

// The words for a failed step on a list: the host's own where it noted them.
std::string FailureWords(int error) {
  const std::string_view words = NotedHostReason();
  return words.empty() ? std::string(ErrorMessage(error)) : std::string(words);
}

// Reads the list `name` of the held directory, shown as `path`, unless it
// was read already. Its files reach the ranking only once the whole list is
// read: a list that fails part-way is left out whole.
void ReadListIn(const HeldDirectory& dir, const std::string& name, const std::string& path,
                const std::string& area, ListsRead& read) {
  FileIdentity identity;
  ClearHostError();
  if (int error = TryCheckPlainFile(dir, name, identity)) {
    LeaveOut(read, path, FailureWords(error));
    return;
  }
  struct stat held;
  if (fstat(dir.fd, &held) != 0) held = {};
  if (!read.seen.insert({held.st_dev, held.st_ino, name}).second) return;
  FileHandle file = -1;
  ClearHostError();
  if (int error = TryOpenEntryForReading(dir, name, identity, file)) {
    LeaveOut(read, path, FailureWords(error));
    return;
  }
  Ranking ofList;
  ofList.room = read.ranking->room;
  const int failure = RankListFiles(file, read.lists.size(), *read.excluded, ofList);
  TryCloseFile(file);
  if (failure != 0) {
    LeaveOut(read, path, std::string("a read fails: ") + ErrorMessage(failure));
    return;
  }
  for (const RankedFile& ranked : TakeRanked(ofList)) OfferFile(*read.ranking, ranked);
  read.lists.push_back({path, area});
}

enum class Hold { kHeld, kCannotOpen, kLockGivenUp };

// Opens the directory open on `dirFd` once more, for its lock, and takes
// the lock shared. A directory that is not held is named and left out.
Hold HoldForLook(int dirFd, const std::string& path, ListsRead& read, HeldDirectory& dir) {
  dir.fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) {
    LeaveOut(read, path, std::strerror(errno));
    return Hold::kCannotOpen;
  }
  dir.path = path;
  std::string failure;
  if (LockForLook(dir, kTopProgram, path, failure) != 0) {
    ReleaseDirectory(dir);
    LeaveOut(read, path, failure);
    return Hold::kLockGivenUp;
  }
  return Hold::kHeld;
}

// The names of the subdirectories of the directory open on `dirFd`, in byte
// order, read whole before any of them is searched. A link is none.
int SubDirectories(int dirFd, std::vector<std::string>& subdirs) {
  EntryList list;
  if (int err = ListDirectoryOf(dirFd, list)) return err;
  while (const char* name = NextEntry(list)) {
    struct stat status;
    if (fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
      subdirs.emplace_back(name);
    }
  }
  EndListing(list);
  std::sort(subdirs.begin(), subdirs.end());
  return list.error;
}

// The list of the directory open on `dirFd`, under the directory's lock;
// `found` counts the lists met. False when the directory cannot be opened at
// all: its subdirectories cannot be listed either.
bool ReadListOfDirectory(const Area& area, int dirFd, ListsRead& read, size_t& found) {
  const std::string& path = area.host;
  HeldDirectory dir;
  const Hold hold = HoldForLook(dirFd, path, read, dir);
  if (hold != Hold::kHeld) return hold != Hold::kCannotOpen;
  std::string name;
  const int listFound = FindEntryNameIn(dir.fd, "FILES.BBS", name);
  if (listFound == 0) {
    ++found;
    ReadListIn(dir, name, JoinHostPath(path, name), area.shown, read);
  } else if (listFound != kNoSuchEntry) {
    LeaveOut(read, path, std::strerror(listFound));
  } else if (FindEntryNameIn(dir.fd, "FILES.$$$", name) == 0) {
    ++found;
    LeaveOut(read, JoinHostPath(path, name),
             "the old list of a rewrite that failed, and no FILES.BBS beside it");
  }
  ReleaseDirectory(dir);
  return true;
}

// Searches the tree of the directory open on `dirFd`. Each subdirectory is
// opened from its parent's descriptor, never followed if it is a link: one
// that turned into a link since it was listed is no subdirectory, and no
// name swapped in on the way can lead the search out of the tree.
void SearchTree(const Area& area, int dirFd, ListsRead& read, size_t& found) {
  if (!ReadListOfDirectory(area, dirFd, read, found)) return;
  std::vector<std::string> subdirs;
  if (int err = SubDirectories(dirFd, subdirs)) {
    LeaveOut(read, area.host,
             std::string("its subdirectories cannot be read: ") + std::strerror(err));
  }
  for (const std::string& name : subdirs) {
    const Area sub = SubArea(area, JoinHostPath(area.host, name));
    const int subFd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (subFd < 0) {
      if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT) {
        LeaveOut(read, sub.host, std::strerror(errno));
      }
      continue;
    }
    SearchTree(sub, subFd, read, found);
    close(subFd);
  }
}

// A list named as a file: read under the lock of the directory it lies in.
// A host path's links are followed, as the operator meant; a DOS path's
// directory is opened beneath its drive's directory.
void ReadNamedList(const Area& list, ListsRead& read) {
  std::string dirPath = HostParent(list.host);
  std::string name = list.host.substr(list.host.find_last_of('/') + 1);
  if (!list.onDrive) {
    const std::string real = Resolved(list.host);
    if (real.empty()) {
      LeaveOut(read, list.host, std::strerror(errno));
      return;
    }
    dirPath = HostParent(real);
    name = real.substr(real.find_last_of('/') + 1);
  }
  const int dirFd = OpenPlace({list.root, dirPath}, O_PATH | O_DIRECTORY);
  if (dirFd < 0) {
    LeaveOut(read, dirPath, std::strerror(errno));
    return;
  }
  HeldDirectory dir;
  if (HoldForLook(dirFd, dirPath, read, dir) == Hold::kHeld) {
    ReadListIn(dir, name, list.host, AreaOfNamedList(list), read);
    ReleaseDirectory(dir);
  }
  close(dirFd);
}

}  // namespace

bool ReadLists(const std::string& path, ListsRead& read, std::string& error) {
  Area area;
  if (!AreaOfArgument(path, area, error)) return false;
  // The argument itself: a DOS path beneath its drive's directory, a host path
  // as the system finds it. Opened only to be looked at, so that a FIFO or a
  // device named as a list holds nothing up.
  const int fd = OpenPlace({area.root, area.host}, O_PATH);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (S_ISREG(status.st_mode)) {
    close(fd);
    ReadNamedList(area, read);
    return true;
  }
  if (!S_ISDIR(status.st_mode)) {
    close(fd);
    error = path + ": neither a list nor a directory";
    return false;
  }
  const size_t leftOutBefore = read.leftOut;
  size_t found = 0;
  const int dirFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(fd);
  if (dirFd < 0) {
    LeaveOut(read, area.host, std::strerror(errno));
  } else {
    SearchTree(area, dirFd, read, found);
    close(dirFd);
  }
  if (found == 0 && read.leftOut == leftOutBefore) {
    error = path + ": no FILES.BBS in this directory or below it";
    return false;
  }
  return true;
}
