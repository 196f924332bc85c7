#include "dosfs/rights.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/openfiles.h"
#include "fail/context.h"

namespace {

ErrorNumber NotKept(const std::string& words) {
  NoteHostReason(words);
  return kPermissionDenied;
}

ErrorNumber NotGiven(const std::string& right, int err) {
  return NotKept("the new list cannot be given the old one's " + right + " (" + std::strerror(err) +
                 ")");
}

bool IsRoot() { return geteuid() == 0; }

bool InGroup(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

// The attributes taken over from the old list, and those of a new list that
// go when the old one lacks them.
bool IsTakenOver(std::string_view name) {
  if (name.starts_with("user.") || name.starts_with("system.posix_acl_")) return true;
  return IsRoot() && (name.starts_with("trusted.") || name.starts_with("security."));
}

bool GoesWhenLacking(std::string_view name) {
  return IsTakenOver(name) && !name.starts_with("security.");
}

// The names of the file's attributes, each ended by a NUL; none where the
// file system has none. 0 or the errno.
int AttributeNames(int fd, std::string& names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : errno;
    names.resize(static_cast<size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // grown meanwhile: asked again
  }
}

bool HasName(std::string_view names, std::string_view name) {
  for (size_t at = 0; at < names.size();) {
    const size_t end = names.find('\0', at);
    if (names.substr(at, end - at) == name) return true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

// The attribute's value; ENODATA when the file has none of that name.
int AttributeValue(int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// Gives the new file `to` the attributes of `from`, whose names are
// `oldNames`; `changed` is set when one was set or removed.
ErrorNumber CopyAttributes(int from, int to, const std::string& oldNames, bool& changed) {
  std::string newNames;
  if (int err = AttributeNames(to, newNames)) return NotGiven("attributes", err);
  for (size_t at = 0; at < newNames.size(); at += std::strlen(newNames.c_str() + at) + 1) {
    const char* name = newNames.c_str() + at;
    if (!GoesWhenLacking(name) || HasName(oldNames, name)) continue;
    if (fremovexattr(to, name) != 0 && errno != ENODATA) {
      return NotGiven(std::string("lack of the attribute ") + name, errno);
    }
    changed = true;
  }
  std::string value, present;
  for (size_t at = 0; at < oldNames.size(); at += std::strlen(oldNames.c_str() + at) + 1) {
    const char* name = oldNames.c_str() + at;
    if (!IsTakenOver(name)) continue;
    const int err = AttributeValue(from, name, value);
    if (err == ENODATA) continue;  // gone meanwhile
    if (err != 0) return NotGiven(std::string("attribute ") + name, err);
    // One the new list has already (a label its directory gives) is not set again.
    if (AttributeValue(to, name, present) == 0 && present == value) continue;
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      return NotGiven(std::string("attribute ") + name, errno);
    }
    changed = true;
  }
  return kNoError;
}

// Does the old list have an attribute that the new one is to be given?
bool HasTakenOver(const std::string& names) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    if (IsTakenOver(names.c_str() + at)) return true;
  }
  return false;
}

}  // namespace

ErrorNumber TryCheckRightsCanBeKept(const HeldDirectory& dir, const FileIdentity& list) {
  // The run's user, as it was when the directory was kept: it never changes in a run.
  const uid_t user = dir.status.known ? dir.status.runUser : geteuid();
  if (user == 0) return kNoError;
  if (list.owner != user) {
    return NotKept("the list belongs to user " + std::to_string(list.owner) +
                   ", and only root can give the new list to another user");
  }
  if (InGroup(list.group)) return kNoError;
  struct stat status;
  const bool groupPassedOn =
      fstat(dir.fd, &status) == 0 && (status.st_mode & S_ISGID) != 0 && status.st_gid == list.group;
  if (groupPassedOn) return kNoError;
  return NotKept("the list's group is group " + std::to_string(list.group) +
                 ", which this run is not in");
}

ErrorNumber TryReadRights(const HeldDirectory& dir, FileHandle from, ListRights& rights) {
  const OpenFile* source = FileOf(from);
  if (source == nullptr) return NotGiven("rights", EBADF);
  if (int err = AttributeNames(source->fd, rights.attributeNames)) {
    return NotGiven("attributes", err);
  }
  // A new file gets an attribute of its own only as an ACL its directory passes on.
  rights.noneToCopy =
      !HasTakenOver(rights.attributeNames) && dir.status.known && !dir.status.passesAcl;
  return kNoError;
}

mode_t NewListMode(const HeldDirectory& dir, FileHandle from, const ListRights& rights) {
  const OpenFile* source = FileOf(from);
  if (source == nullptr || !rights.noneToCopy) return kPrivateMode;
  // A new file is the run's user's, and of its group or of the directory's
  // when the directory passes its group on.
  const DirectoryStatus& known = dir.status;
  const gid_t newGroup = (known.mode & S_ISGID) != 0 ? known.group : known.runGroup;
  if (source->owner != known.runUser || source->group != newGroup) return kPrivateMode;
  return (source->mode & 07777) | S_IWUSR;
}

ErrorNumber TryTakeRights(FileHandle file, FileHandle from, const ListRights& rights) {
  OpenFile* open = FileOf(file);
  const OpenFile* source = FileOf(from);
  if (open == nullptr || source == nullptr) return NotGiven("rights", EBADF);
  // A change of owner or of an ACL changes the permission bits too: they are set again last.
  bool changed = false;
  if (open->owner != source->owner || open->group != source->group) {
    const bool ownerToo = open->owner != source->owner;
    if (fchown(open->fd, ownerToo ? source->owner : static_cast<uid_t>(-1), source->group) != 0) {
      return NotGiven(ownerToo ? "owner, user " + std::to_string(source->owner)
                               : "group, group " + std::to_string(source->group),
                      errno);
    }
    open->owner = source->owner;
    open->group = source->group;
    changed = true;
  }
  if (!rights.noneToCopy) {
    if (ErrorNumber error = CopyAttributes(source->fd, open->fd, rights.attributeNames, changed)) {
      return error;
    }
  }
  const mode_t mode = (source->mode & 07777) | S_IWUSR;
  if (!changed && (open->mode & 07777) == mode) return kNoError;  // made with its final bits
  if (fchmod(open->fd, mode) != 0) {
    char bits[8];
    std::snprintf(bits, sizeof bits, "%04o", static_cast<unsigned>(mode));
    return NotGiven(std::string("permissions ") + bits, errno);
  }
  open->mode = (open->mode & S_IFMT) | mode;
  return kNoError;
}
