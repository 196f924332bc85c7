// DOS paths on the Linux file system.
//
// "\" and "/" both separate components. A path that begins with a letter and
// ":" lies on DOS drive X, the host directory named by TALLYMAN_DRIVE_X (X in
// upper case); without that variable the drive does not exist. A path with no
// drive letter is a host path, absolute from "/" or relative to the working
// directory. Names are found without regard to case, as DOS finds them: each
// component is tried as written, then compared with the entries of its
// directory folding ASCII letters only; of several candidates the first in
// byte order of the host names is taken.
#pragma once

#include <string>
#include <string_view>

#include "dosfs/helddir.h"

struct HostEntry {
  int error = 0;       // 0, or the error number the path gives (bad name, path not found)
  std::string dir;     // host path of the directory that holds the entry
  std::string name;    // host name of the entry found, or the last component as written
  bool found = false;  // an entry of that name exists in dir

  std::string Path() const;  // dir and name joined
};

// Finds the entry a DOS path names, checking the name rules that every
// operation but the probe applies ("Bad file name"). When `held` holds the
// directory of this same path, that directory is taken as it is.
HostEntry FindDosPath(std::string_view dosPath, const HeldDirectory* held = nullptr);
