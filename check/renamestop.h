// Why the rename of a list in its directory would be refused, found without
// trying it: what the system keeps from a rename beyond the directory's
// permissions, which the check looks at on its own.
#pragma once

#include <string>
#include <string_view>

#include "dosfs/helddir.h"

struct RenameBlock {
  int err = 0;               // the errno the rename would meet; 0 when nothing is in the way
  bool onDirectory = false;  // the directory stands in the way, not the list
  std::string_view what;     // what it is, such as "is immutable (chattr +i)"
};

// The list `name` in `dir`, a regular file: immutable or append-only
// (chattr +i, +a), as is its directory; a list that is a mount point of its
// own (a file mounted on it). A sticky directory never stands in the way: a
// user who may keep the list's rights owns the list (rights.h).
RenameBlock FindRenameBlock(const HeldDirectory& dir, const std::string& name);
