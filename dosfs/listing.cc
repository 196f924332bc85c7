/*
 * Walks directories with getdents64, and answers name queries from such a walk or from the classes
 * kept for the held directory. A walk starts with ListDirectory or ListDirectoryOf, takes names
 * from NextEntry until it gives nullptr, and finishes with EndListing; the EntryList carries
 * descriptor, buffer and position between these calls. FoldedNames hands the held directory to
 * FoldedNamesIn, which tries kept classes before it lists, and walks any other directory afresh.
 */
#include "dosfs/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dosfs/dosname.h"
#include "dosfs/nameclasses.h"

namespace {

// The entries of the listing `list` that equal `name` folded, sorted.
int FoldedNamesOf(EntryList& list, std::string_view name, std::vector<std::string>& names) {
  names.clear();
  while (const char* entry = NextEntry(list)) {
    if (FoldEqual(entry, name)) names.emplace_back(entry);
  }
  // EndListing leaves `error` as it is, so the result can be returned after it. On a failure
  // `names` holds what was found until then.
  EndListing(list);
  std::sort(names.begin(), names.end());
  return list.error;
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
  // The offset belongs to the open descriptor and stays where the last listing ended; without the
  // rewind a second listing would miss entries.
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
    // Moves on before the name is checked, so a skipped "." is passed too. With two records of 24
    // bytes, `pos` goes 0, 24, 48; at 48 it meets `end` and the next call refills the buffer.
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
  // From here on the result is 0: `status` already describes the link itself, and is replaced only
  // when its target can be looked at.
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
  if (const HeldDirectory* held = HeldAt(dir)) return StatHeldEntry(*held, entry, status) == 0;
  return StatInPlace(dir, name, status) == 0;
}

const std::vector<std::string>* KnownFoldedNames(const HeldDirectory& dir, std::string_view name) {
  return dir.names != nullptr ? FindNameClass(*dir.names, name) : nullptr;
}

int FoldedNamesIn(const HeldDirectory& dir, std::string_view name,
                  std::vector<std::string>& names) {
  if (dir.names != nullptr) {
    const std::vector<std::string>* kept = FindNameClass(*dir.names, name);
    if (kept == nullptr) {
      if (int err = ReadNameClasses(*dir.names, dir.fd, name)) return err;
      // Not nullptr after a successful read, since the class asked for is put last and the
      // trimming takes from the front.
      kept = FindNameClass(*dir.names, name);
    }
    names = *kept;
    return 0;
  }
  EntryList list;
  if (int err = ListDirectoryOf(dir.fd, list)) return err;
  return FoldedNamesOf(list, name, names);
}

int FoldedNames(HostPlace dir, std::string_view name, std::vector<std::string>& names) {
  if (const HeldDirectory* held = HeldAt(dir)) return FoldedNamesIn(*held, name, names);
  EntryList list;
  if (int err = ListDirectory(dir, list)) return err;
  return FoldedNamesOf(list, name, names);
}
