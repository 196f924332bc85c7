#include "dosfs/dospath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "dosfs/doserror.h"
#include "dosfs/dosname.h"
#include "dosfs/dostext.h"
#include "dosfs/helddir.h"
#include "dosfs/listing.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

// The longest full path DOS takes on a drive, drive letter and colon included.
constexpr size_t kMaxDrivePath = 129;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The texts between separators; the last is empty when the path ends in one.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      components.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

// "X:\" and the resolved components joined by backslashes: the path as DOS spells it in full.
size_t FullDrivePathLength(const std::vector<std::string_view>& dirs, std::string_view last) {
  size_t length = 3 + last.size();
  for (std::string_view dir : dirs) length += dir.size() + 1;
  return length;
}

// The host path of `dirs` under `base` when one look through them all finds
// it: then each of them stands there as written, as the lookup of each in
// turn would have found. Empty otherwise, and for a path the lookups would
// take differently: one with "..", a NUL, or a directory held below `base`,
// whose entries are looked at through its descriptor. On a drive the one look
// is the open beneath the drive's directory that every later look makes.
std::string PathAsWritten(HostPlace base, const std::vector<std::string_view>& dirs) {
  std::string path(base.path);
  for (std::string_view dir : dirs) {
    if (dir == ".." || dir.find('\0') != std::string_view::npos ||
        HeldAt({base.root, path}) != nullptr) {
      return {};
    }
    path = JoinHostPath(path, dir);
  }
  if (base.root.empty()) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? path : std::string();
  }
  const int fd = OpenPlace({base.root, path}, O_PATH | O_DIRECTORY);
  if (fd < 0) return {};
  close(fd);
  return path;
}

// A path that leads nowhere: its error, and the reason in words for the report.
HostEntry Failed(ErrorNumber error, std::string_view reason) {
  NoteHostReason(reason);
  HostEntry where;
  where.error = error;
  return where;
}

// A look in `where.dir` that the system refused with `err`. EXDEV: the
// directory is, or is reached through, a link that is not followed.
void LookRefused(HostEntry& where, int err) {
  where.error = DosError(err, DosOp::kLookup);
  if (err != EXDEV) return;
  where.linkOut = where.dir;
  NoteHostReason(where.dir + " is " + std::string(LinkRefusal()));
}

}  // namespace

std::string DriveVariable(char letter) {
  return std::string("TALLYMAN_DRIVE_") + UpperCase(letter);
}

const char* DriveDirectory(char letter) {
  const char* dir = std::getenv(DriveVariable(letter).c_str());
  return (dir != nullptr && dir[0] != '\0') ? dir : nullptr;
}

bool OnDrive(std::string_view dosPath) {
  return dosPath.size() >= 2 && IsAsciiLetter(dosPath[0]) && dosPath[1] == ':';
}

bool IsHostDirectory(HostPlace place) {
  if (place.root.empty()) {
    struct stat status;
    return stat(std::string(place.path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }
  const int fd = OpenPlace(place, O_PATH | O_DIRECTORY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string HostParent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinHostPath(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

int FindEntryName(HostPlace dir, std::string_view name, std::string& hostName) {
  // No host name holds a NUL; the C string of such a path would name another entry.
  if (name.find('\0') != std::string_view::npos) return kNoSuchEntry;
  // The held directory's kept names answer without a look: as written first.
  const HeldDirectory* held = HeldAt(dir);
  if (const std::vector<std::string>* known = held ? KnownFoldedNames(*held, name) : nullptr) {
    if (known->empty()) return kNoSuchEntry;
    const bool asWritten = std::find(known->begin(), known->end(), name) != known->end();
    hostName = asWritten ? std::string(name) : known->front();
    return 0;
  }
  if (HasEntry(dir, name)) {
    hostName = name;
    return 0;
  }
  std::vector<std::string> names;
  if (int err = FoldedNames(dir, name, names)) return err;
  if (names.empty()) return kNoSuchEntry;
  hostName = names.front();
  return 0;
}

int FindEntryNameIn(int dirFd, std::string_view name, std::string& hostName) {
  if (name.find('\0') != std::string_view::npos) return kNoSuchEntry;
  const std::string written(name);
  struct stat status;
  if (fstatat(dirFd, written.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    hostName = written;
    return 0;
  }
  EntryList list;
  if (int err = ListDirectoryOf(dirFd, list)) return err;
  bool found = false;
  while (const char* entry = NextEntry(list)) {
    if (FoldEqual(entry, name) && (!found || std::string_view(entry) < hostName)) {
      hostName = entry;
      found = true;
    }
  }
  EndListing(list);
  if (list.error != 0) return list.error;
  return found ? 0 : kNoSuchEntry;
}

HostEntry FindDosDirectory(std::string_view dosPath, bool forProbe, const std::string* knownDir) {
  HostEntry where;
  if (dosPath.empty()) return Failed(kBadFileName, "an empty name");
  const bool onDrive = OnDrive(dosPath);
  const std::string_view rest = onDrive ? dosPath.substr(2) : dosPath;
  const bool fromRoot = !rest.empty() && IsSeparator(rest[0]);

  std::vector<std::string_view> components = SplitComponents(rest);
  // The probe only looks at what is there; the name rules are the other operations' matter.
  for (size_t i = 0; i < components.size() && !forProbe; ++i) {
    if (ErrorNumber error = CheckComponent(components[i], onDrive, false)) {
      return Failed(error, "a name DOS refuses: " + std::string(components[i]));
    }
  }

  // "." and ".." are resolved in the text, as DOS forms a full path; a last
  // component of "." or ".." names the directory itself.
  std::string_view last = components.back();
  components.pop_back();
  if (last == "." || last == "..") {
    components.push_back(last);
    last = {};
  }
  std::vector<std::string_view> dirs;
  for (std::string_view component : components) {
    if (component.empty() || component == ".") continue;
    if (component != "..") {
      dirs.push_back(component);
    } else if (!dirs.empty() && dirs.back() != "..") {
      dirs.pop_back();
    } else if ((onDrive || fromRoot) && forProbe) {
      continue;  // the probe stays at the root, so it never looks outside a drive
    } else if (onDrive || fromRoot) {
      return Failed(kBadFileName, "\"..\" would climb above the root");
    } else {
      dirs.push_back(component);  // above the working directory, as Linux allows
    }
  }
  if (onDrive && !forProbe && FullDrivePathLength(dirs, last) > kMaxDrivePath) {
    return Failed(kBadFileName, "longer than the 129 characters DOS takes");
  }

  if (onDrive) {
    const char* driveDir = DriveDirectory(dosPath[0]);
    if (driveDir == nullptr) {
      const char letter[] = {UpperCase(dosPath[0]), '\0'};
      return Failed(kPathNotFound,
                    std::string("drive ") + letter + ": has no TALLYMAN_DRIVE_" + letter);
    }
    where.root = driveDir;
    where.dir = driveDir;
  } else {
    where.dir = fromRoot ? "/" : ".";
  }
  if (knownDir != nullptr) {
    where.dir = *knownDir;
    dirs.clear();
  }
  if (!dirs.empty()) {
    if (std::string path = PathAsWritten(where.Dir(), dirs); !path.empty()) {
      where.dir = std::move(path);
      dirs.clear();
    }
  }
  const bool walkedOnDrive = onDrive && !dirs.empty();
  for (std::string_view dir : dirs) {
    std::string hostName(dir);
    int found = dir == ".." ? 0 : FindEntryName(where.Dir(), dir, hostName);
    if (found == kNoSuchEntry) {
      return Failed(kPathNotFound, "no directory " + std::string(dir) + " in " + where.dir);
    }
    if (found != 0) {
      LookRefused(where, found);
      return where;
    }
    where.dir = JoinHostPath(where.dir, hostName);
  }
  // The last directory a walk found may be a link that leads out of the drive,
  // which the lookups beneath it then never follow: the path leads nowhere.
  if (walkedOnDrive) {
    const int fd = OpenPlace(where.Dir(), O_PATH | O_DIRECTORY);
    if (fd >= 0) close(fd);
    if (fd < 0 && errno == EXDEV) {
      LookRefused(where, EXDEV);
      return where;
    }
  }
  if (last.empty() && !IsHostDirectory(where.Dir())) {
    return Failed(kPathNotFound, where.dir + " is not a directory");
  }
  where.name = last;
  return where;
}

std::string HostEntry::Path() const { return name.empty() ? dir : JoinHostPath(dir, name); }

HostEntry FindDosPath(std::string_view dosPath) {
  const HeldDirectory* held = HeldFor(dosPath);
  HostEntry entry = FindDosDirectory(dosPath, false, held ? &held->path : nullptr);
  if (entry.error != 0 || entry.name.empty()) return entry;
  std::string hostName;
  int found = FindEntryName(entry.Dir(), entry.name, hostName);
  if (found == 0) {
    entry.name = hostName;
    entry.found = true;
  } else if (found != kNoSuchEntry) {
    LookRefused(entry, found);
  }
  return entry;
}
