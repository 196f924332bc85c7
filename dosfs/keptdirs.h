// The list directories the run keeps open from one request to the next, so
// that a request for a list in one of them finds the directory again without
// a look along its path, and knows the names it asks for there without a
// listing.
//
// A directory is kept once a second request names it. Every directory on the
// way to it, from the drive's directory down, is watched (dirwatch.h), and at
// the start of each request, once the directory is locked, everything they
// told is taken in: an entry of the way that came, went, was renamed or
// changed its rights under any case of its name, or a directory of the way
// moved or deleted, and the kept directory is given up, so that the path is
// looked along once more. The kept directory is thus always the one its DOS
// path leads to, beneath the drive's directory. Its own entries that come and
// go keep its name classes (nameclasses.h) current, the run's own included.
// A way with a link on it, a relative host path, a way through a file system
// that other machines change too (NFS, SMB, FUSE, ...), of whose changes
// inotify tells nothing, or a system without inotify or /proc keeps nothing;
// every request then looks along the path and lists the directory once at most.
#pragma once

#include <string_view>

#include "dosfs/helddir.h"

// The directory kept for the DOS path `dosPath` (of a list in it), locked for
// a rewrite (LockForRewrite) and up to date with what its watches told:
// true with `dir` holding it; false, with nothing held, when none is kept.
bool TakeKeptDirectory(std::string_view dosPath, HeldDirectory& dir);

// `dir`, just held and locked for `dosPath`, is kept from now on when this
// is the second request for it and its way can be watched: then the table
// of kept directories owns its descriptor (`dir.kept`), and `dir.names` are
// the classes kept for it. The oldest kept directory goes when the table is
// full.
void KeepDirectory(std::string_view dosPath, HeldDirectory& dir);

// Is every change to the directory open as `fd` told through inotify? Only
// on a file system that is changed on this machine alone: a network or
// cluster file system (NFS, SMB, FUSE, 9p, Ceph, ...) is changed by other
// machines too, and inotify tells nothing of that.
bool ToldOfEveryChange(int fd);

// The most directories kept at once, and the fewest descriptors a run may
// open (RLIMIT_NOFILE) for any to be kept.
constexpr size_t kMostKeptDirectories = 16;
constexpr long kFewestDescriptorsForKeeping = 64;
