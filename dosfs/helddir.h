// A directory held open, and locked, while one of its lists is rewritten.
//
// Every operation on the list's entries goes through the directory's
// descriptor, so the directory cannot be exchanged for another between two
// steps of a rewrite. Every run of the program takes an exclusive lock on
// the directory before it looks for the list and keeps it until the old copy
// is deleted, so two runs never rewrite one list at once: the second waits,
// for a bounded time (dirlock.h).
#pragma once

#include <string>
#include <string_view>

#include "dosfs/beneath.h"

struct HeldDirectory {
  int fd = -1;                // open on the directory; -1 when none is held
  std::string root;           // on a drive, the drive's directory it lies beneath
  std::string path;           // its host path
  std::string dosPath;        // the DOS path it was held for, when HoldDirectoryOf held it
  bool leadsNowhere = false;  // HoldDirectoryOf found no directory there at all
};

// Opens the host directory `place` (on a drive, beneath the drive's
// directory) and waits for its lock (LockForRewrite, which ends the run when
// another program keeps it). A file system without such locks is used without
// one. 0, or the errno of the open (EXDEV: the way leads out of the drive).
int HoldDirectory(HostPlace place, HeldDirectory& dir);

// Opens the host directory `place` as HoldDirectory does, but takes no lock:
// for a look that never waits for a run. 0, or the errno of the open.
int OpenDirectory(HostPlace place, HeldDirectory& dir);

// Holds the directory that the last component of a DOS path lies in, when
// the path leads to one that can be opened; otherwise holds none, and the
// probe of the path that follows tells what is there. When the path's
// directories are simply not there, or lie behind a link out of the drive
// (`leadsNowhere`), the probe would only find that again.
HeldDirectory HoldDirectoryOf(std::string_view dosPath);

// Gives up the lock and the descriptor; nothing happens when none is held.
void ReleaseDirectory(HeldDirectory& dir);

// The directory HoldDirectoryOf holds right now for `dosPath`, or for the
// host directory `place`; nullptr when it holds none such. What the run looks
// at there goes through the held descriptor: the directory is not found and
// opened once more.
const HeldDirectory* HeldFor(std::string_view dosPath);
const HeldDirectory* HeldAt(HostPlace place);
