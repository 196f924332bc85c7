// DOS paths on the Linux file system.
//
// "\" and "/" both separate components. A path that begins with a letter and
// ":" lies on DOS drive X, the host directory named by TALLYMAN_DRIVE_X (X in
// upper case); without that variable the drive does not exist. A path with no
// drive letter is a host path, absolute from "/" or relative to the working
// directory. Every look along a path on a drive stays beneath the drive's
// directory (beneath.h). Names are found without regard to case, as DOS finds
// them: each component is tried as written, then compared with the entries of
// its directory folding ASCII letters only; of several candidates the first in
// byte order of the host names is taken.
#pragma once

#include <string>
#include <string_view>

#include "dosfs/beneath.h"
#include "fail/errors.h"

// Where a DOS path leads on the host.
struct HostEntry {
  ErrorNumber error = kNoError;  // or the error number the path gives (bad name, path not found)
  std::string root;              // for a path on a drive, the drive's directory; else empty
  std::string dir;               // host path of the directory that holds the entry
  std::string name;              // host name of the entry found, or the last component as written;
                                 // empty when the path ends in a separator
  bool found = false;            // an entry of that name exists in dir
  std::string linkOut;  // with "Path not found": the link on the way that is not followed since it
                        // leads out of the drive (beneath.h), by its host path

  HostPlace Dir() const { return {root, dir}; }
  std::string Path() const;  // dir and name joined
};

// Finds the entry a DOS path names, checking the name rules that every
// operation but the probe applies ("Bad file name"). The directory held for
// this same path (helddir.h) is taken as it is.
HostEntry FindDosPath(std::string_view dosPath);

// The steps beneath FindDosPath, shared with the probe: where a DOS path
// leads, and how one name is found in a host directory without regard to case.

// The environment variable that maps DOS drive `letter` ("TALLYMAN_DRIVE_X",
// X in upper case), and the host directory it names: nothing when the
// variable is unset or empty, and the drive does not exist.
std::string DriveVariable(char letter);
const char* DriveDirectory(char letter);

// Whether a DOS path lies on a drive: it begins with a letter and ":".
bool OnDrive(std::string_view dosPath);

// Checks the name rules, maps the drive, resolves "." and ".." in the text and
// finds every directory of the path without regard to case; `name` is the
// last component as written, not looked for. For the probe
// (`forProbe`) no name rule is checked, so that a name with pattern or other
// characters DOS refuses is found when it is there and refused by the open
// that follows, and a ".." above a drive's root stays at the root.
// `knownDir`, when given, is the host directory the path's directories were
// found to be a moment ago: they are not looked up again.
HostEntry FindDosDirectory(std::string_view dosPath, bool forProbe,
                           const std::string* knownDir = nullptr);

constexpr int kNoSuchEntry = -1;

// Finds `name` in the host directory `dir`: as written first, then among the
// entries that equal it with ASCII letters folded, the first in byte order.
// 0 with `hostName` set when found, kNoSuchEntry when `dir` holds no such
// entry, or the errno of reading `dir`.
int FindEntryName(HostPlace dir, std::string_view name, std::string& hostName);

// Finds `name` in the same way in the directory open for reading on `dirFd`,
// through that descriptor alone: the directory is named no second time.
int FindEntryNameIn(int dirFd, std::string_view name, std::string& hostName);

// `dir` and `name` joined by one "/".
std::string JoinHostPath(const std::string& dir, std::string_view name);

// Is `place` a directory (after following the links that may be followed)?
bool IsHostDirectory(HostPlace place);

// The directory part of a host path: "." for a bare name, "/" for one in the root.
std::string HostParent(const std::string& path);
