// Reading the entries of a directory: the one way the program lists one.
// The names come as the system keeps them, "." and ".." left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/beneath.h"
#include "dosfs/helddir.h"

struct stat;

struct EntryList {
  int fd = -1;
  bool ownFd = false;  // opened for the listing, closed with it
  int error = 0;       // the errno that ended the listing early, or 0
  size_t pos = 0;
  size_t end = 0;
  alignas(8) char buffer[16384];
};

// Lists the directory at `dir` (through its descriptor when it is the held
// directory): 0, or the errno of its open.
int ListDirectory(HostPlace dir, EntryList& list);

// Lists the directory open on `dirFd` from its first entry, through that
// descriptor: the directory named no second time.
int ListDirectoryOf(int dirFd, EntryList& list);

// The next entry's name, or nullptr at the end or on a failure (then `error`
// is set). The name stays valid until the next call.
const char* NextEntry(EntryList& list);

// Ends the listing; nothing happens for one that was never started.
void EndListing(EntryList& list);

// The entries of the directory at `dir` whose names equal `name` with ASCII
// letters folded, in byte order of their host names: 0, or the errno of the
// look. In the directory held now (helddir.h) they come from the classes
// kept for it, read in one listing at most while it is held and current
// since (nameclasses.h); any other directory is listed now.
int FoldedNames(HostPlace dir, std::string_view name, std::vector<std::string>& names);

// The same in the held (or only opened) directory `dir`, through its descriptor.
int FoldedNamesIn(const HeldDirectory& dir, std::string_view name, std::vector<std::string>& names);

// The names of `dir` that equal `name` folded when its kept classes hold
// them already, so that no look is needed; else nullptr.
const std::vector<std::string>* KnownFoldedNames(const HeldDirectory& dir, std::string_view name);

// The status of entry `name`, which the listing `list` of the directory `dir`
// gave: of what a link points to, or of the link itself when that is missing
// or out of reach (beneath.h). 0 or the errno.
int LookAtEntry(const EntryList& list, HostPlace dir, std::string_view name, struct stat& status);

// Is there an entry `name` in `dir`, of any kind, a link not followed?
bool HasEntry(HostPlace dir, std::string_view name);
