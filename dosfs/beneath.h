// Host paths as the program reaches them, and the paths of a DOS drive kept
// beneath the drive's directory.
//
// A board user may own the directories of a drive and plant links there, while
// the run is root's. So a path on a drive is never handed to the system whole:
// every look and open along it starts from a descriptor of the drive's
// directory (opened at its first use and kept for the run) and resolves the
// rest with openat2's RESOLVE_BENEATH and RESOLVE_NO_MAGICLINKS. A symbolic
// link on the way is followed when it is relative and leads to a place beneath
// the drive's directory; an absolute link (even one that names a place inside
// the drive), a link that climbs out, and the magic links of /proc are not
// followed: the look fails with EXDEV. Where the system has no openat2
// (ENOSYS), each component is opened in turn with O_NOFOLLOW, and every link
// on a drive fails with EXDEV.
//
// A host path (no drive letter) is the operator's own and resolves as the
// system resolves it, links and all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct stat;

// A host path, and, when a DOS path on a drive led to it, that drive's
// directory (`root`, spelt as its variable gives it), which `path` begins with.
// An empty `root` makes it a host path of the operator's. Written
// `{.root = drive, .path = p}`, or `{.path = p}` for a host path.
struct HostPlace {
  std::string_view root = {};
  std::string_view path = {};
};

// Opens `place` with `flags` (O_CLOEXEC is added): a descriptor, or -1 with
// errno set; EXDEV when the way leads out of the drive's directory, or when
// `path` does not begin with `root`.
int OpenPlace(HostPlace place, int flags);

// Opens the entry `name` of the directory `dir` in the same way.
int OpenInPlace(HostPlace dir, std::string_view name, int flags);

// The status of the entry `name` of the directory `dir`, a link not
// followed, or with an empty `name` of the directory itself: 0 or the errno.
int StatInPlace(HostPlace dir, std::string_view name, struct stat& status);

// True when links that stay beneath a drive's directory are followed (the
// system has openat2); false when no link on a drive is.
bool FollowsLinksOnDrives();

// Why a link on a drive was not followed, in words for a report: one that
// leads out of the drive's directory, or any link where the system has no openat2.
std::string_view LinkRefusal();

// Does the way to `place` lead out of its drive's directory (EXDEV)? Never for a host path.
bool LeadsOutOfDrive(HostPlace place);

// What the symbolic link `link` holds, read without following it; "" when it
// is no link or cannot be read.
std::string LinkText(HostPlace link);

// The directories the way to the directory `place` goes through, each opened
// as a path descriptor (O_PATH) with no link followed: from the drive's
// directory (for a host path, "/") down to `place` itself. `names` gets the
// name each one after the first is entered by, in the one before it. 0 with
// every descriptor the caller's to close, or the errno with none left open:
// ENOTDIR where a link (or no directory) stands on the way, EXDEV for a path
// that does not begin with its drive's directory, EINVAL for a relative host
// path or a way through "." or "..".
int OpenWayTo(HostPlace place, std::vector<int>& dirs, std::vector<std::string>& names);
