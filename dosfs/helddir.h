// A directory held open, and locked, while one of its lists is rewritten.
//
// Every operation on the list's entries goes through the directory's
// descriptor, so the directory cannot be exchanged for another between two
// steps of a rewrite. Every run of the program takes an exclusive lock on
// the directory before it looks for the list and keeps it until the old copy
// is deleted, so two runs never rewrite one list at once: the second waits,
// for a bounded time (dirlock.h).
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "dosfs/beneath.h"

struct NameClasses;
struct stat;

// What the run knows of a directory itself, and of its own user and group,
// for the rights of the files it makes there.
struct DirectoryStatus {
  bool known = false;
  mode_t mode = 0;
  gid_t group = 0;
  bool passesAcl = false;  // it has a default ACL, which every new entry gets
  uid_t runUser = 0;       // the run's effective user and group
  gid_t runGroup = 0;
};

struct HeldDirectory {
  int fd = -1;                   // open on the directory; -1 when none is held
  std::string root;              // on a drive, the drive's directory it lies beneath
  std::string path;              // its host path
  std::string dosPath;           // the DOS path it was held for, when HoldDirectoryOf held it
  bool leadsNowhere = false;     // HoldDirectoryOf found no directory there at all
  bool kept = false;             // kept open from one request to the next (keptdirs.h): the
                                 // descriptor is not this hold's, and its release only unlocks it
  NameClasses* names = nullptr;  // the name classes kept for it (nameclasses.h), or none
  DirectoryStatus status;        // known for a kept directory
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
// (`leadsNowhere`), the probe would only find that again. A directory kept
// from an earlier request (keptdirs.h) is taken as it is, and is locked
// again. Its names are looked for by class (nameclasses.h): one listing
// serves the path's last component and `askedNames` while it is held.
HeldDirectory HoldDirectoryOf(std::string_view dosPath,
                              std::initializer_list<std::string_view> askedNames = {});

// Gives up the lock and the descriptor (of a kept directory, the lock
// alone); nothing happens when none is held.
void ReleaseDirectory(HeldDirectory& dir);

// The directory HoldDirectoryOf holds right now for `dosPath`, or for the
// host directory `place`; nullptr when it holds none such. What the run looks
// at there goes through the held descriptor: the directory is not found and
// opened once more.
const HeldDirectory* HeldFor(std::string_view dosPath);
const HeldDirectory* HeldAt(HostPlace place);

// The status of the entry `name` of `dir`, a link not followed: 0 or the
// errno. In the directory HoldDirectoryOf holds, one look at a name serves
// every ask until the run changes the directory or lets it go.
int StatHeldEntry(const HeldDirectory& dir, const std::string& name, struct stat& status);

// The run made the entry `name` of `dir`, or took it away (a rename does
// both): what is kept of the directory's names follows.
void NoteEntryMade(const HeldDirectory& dir, std::string_view name);
void NoteEntryGone(const HeldDirectory& dir, std::string_view name);
