// The run's one inotify instance: the directories it keeps open from one
// request to the next (keptdirs.h) tell it through their watches of every
// entry that comes, goes or changes its rights, and of their own moves and
// deletes, so that what the run keeps of them never trusts their times.
#pragma once

#include <cstdint>
#include <string_view>

// Watches the directory open as `fd` (a path descriptor will do): its watch
// descriptor, or -1 when the system gives none (no inotify, no /proc, the
// limit of watches reached). A directory watched twice has one watch.
int WatchDirectory(int fd);

// Ends the watch `wd`.
void StopWatching(int wd);

struct DirectoryEvent {
  int wd = -1;            // the watch that tells it; -1 for a queue that overflowed
  uint32_t mask = 0;      // IN_CREATE, IN_DELETE, ... as inotify(7) gives them
  std::string_view name;  // the entry it concerns; empty for the directory itself
};

// The next event told since the last, without waiting: false when none is
// left. The name stays valid until the next call. A read the system refuses
// comes out as an overflow, and no directory is watched from then on.
bool NextDirectoryEvent(DirectoryEvent& event);
