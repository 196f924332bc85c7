#include "dosfs/dirwatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Entries that come and go under any name, rights that change, and the
// directory itself moved or deleted.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int instance = -1;
bool noInstance = false;  // the system gave none: none is asked for again

alignas(inotify_event) char events[16384];
size_t eventsAt = 0;
size_t eventsEnd = 0;
bool mayHoldMore = false;  // the last read filled the buffer: more may be waiting

int Instance() {
  if (instance < 0 && !noInstance) {
    instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    noInstance = instance < 0;
  }
  return instance;
}

// Reads what is waiting; false when nothing is.
bool ReadEvents(DirectoryEvent& overflow) {
  eventsAt = eventsEnd = 0;
  mayHoldMore = false;
  if (instance < 0) return false;
  ssize_t got;
  do {
    got = read(instance, events, sizeof events);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && errno == EAGAIN) return false;
  if (got <= 0) {
    // The instance is given up: nothing kept can be trusted, and nothing more is watched.
    close(instance);
    instance = -1;
    noInstance = true;
    overflow = {-1, IN_Q_OVERFLOW, {}};
    return true;
  }
  eventsEnd = static_cast<size_t>(got);
  mayHoldMore = eventsEnd + sizeof(inotify_event) + NAME_MAX + 1 > sizeof events;
  return true;
}

}  // namespace

int WatchDirectory(int fd) {
  const int from = Instance();
  if (from < 0) return -1;
  // The watch is added by a path; the descriptor's own, through /proc, names
  // the directory itself however it was reached.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return inotify_add_watch(from, path, kWatchMask);
}

void StopWatching(int wd) {
  if (instance >= 0 && wd >= 0) inotify_rm_watch(instance, wd);
}

bool NextDirectoryEvent(DirectoryEvent& event) {
  if (eventsAt >= eventsEnd) {
    if (eventsEnd != 0 && !mayHoldMore) {
      eventsAt = eventsEnd = 0;
      return false;
    }
    event = {};
    if (!ReadEvents(event)) return false;
    if (event.mask == IN_Q_OVERFLOW) return true;
  }
  inotify_event header;
  std::memcpy(&header, events + eventsAt, sizeof header);
  const char* name = events + eventsAt + sizeof header;
  eventsAt += sizeof header + header.len;
  event.wd = header.wd;
  event.mask = header.mask;
  event.name = header.len > 0 ? std::string_view(name, strnlen(name, header.len)) : "";
  return true;
}
