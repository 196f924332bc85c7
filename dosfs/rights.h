// The rights a rewritten list keeps. The new list is a file of its own, so
// it is given every right the old one had: its owner and group, its access
// ACL, its extended attributes and its permission bits, so that the board
// program, its users and its tools reach it as they reached the old one.
// The one change is the owner's write permission, which the delete of the
// old copy asks of every list.
//
// Attributes taken over: user.*, the ACLs (system.posix_acl_*) and, when the
// run is root's, trusted.* and security.*; others belong to the file system
// or the system's security modules, which set them for a new file
// themselves.
//
// Each gives 0 or kPermissionDenied, with the right that could not be kept
// noted in the host's words of fail/context.h.
#pragma once

#include <sys/types.h>

#include <string>

#include "dosfs/fileops.h"
#include "dosfs/helddir.h"
#include "fail/errors.h"

// Can a new file in `dir` be given the owner and group of `list`? Only root
// may give a file to another user, and a plain user may give its own file
// a group it is in (a directory with the set-group-ID bit gives its own
// group to every new file).
ErrorNumber TryCheckRightsCanBeKept(const HeldDirectory& dir, const FileIdentity& list);

// The old list's attributes, read from the open file `from` before the new
// list is made in `dir`, so that it can be made with its final permission
// bits where nothing else is to change.
struct ListRights {
  std::string attributeNames;  // each ended by a NUL
  bool noneToCopy = false;     // the old list has none to take over, and the directory (a
                               // kept one, whose status is known) passes no ACL on
};
ErrorNumber TryReadRights(const HeldDirectory& dir, FileHandle from, ListRights& rights);

// The bits a new file is made with until it has its owner, group and attributes.
constexpr mode_t kPrivateMode = 0600;

// The permission bits to make the new list with in `dir`: those of the old
// list `from` (with the owner's write bit) when the new file is sure to get
// its owner and group from the start and there are no attributes to copy;
// else kPrivateMode, so that nobody reaches the new list before it has its
// rights.
mode_t NewListMode(const HeldDirectory& dir, FileHandle from, const ListRights& rights);

// Gives the new file `file` the rights of the open file `from`: owner and
// group first (a change of owner clears the set-ID bits and a file's
// capabilities), then the attributes named in `rights`, an attribute the new
// file got that the old one lacks (an ACL a directory passes on) removed, and
// the permission bits last (they set the ACL's mask), unless the file was
// made with them and nothing of the rest changed.
ErrorNumber TryTakeRights(FileHandle file, FileHandle from, const ListRights& rights);
