// The steps beneath FindDosPath, shared with the probe: where a DOS path
// leads, and how one name is found in a host directory without regard to case.
#pragma once

#include <string>
#include <string_view>

struct DosDirectory {
  int error = 0;     // 0, or the error number the path gives
  std::string dir;   // host path of the directory that holds the last component
  std::string last;  // the last component as written; empty when the path ends in a separator
};

// Checks the name rules, maps the drive, resolves "." and ".." in the text and
// finds every directory of the path without regard to case. For the probe
// (`forProbe`) no name rule is checked, so that a name with pattern or other
// characters DOS refuses is found when it is there and refused by the open
// that follows, and a ".." above a drive's root stays at the root.
// `knownDir`, when given, is the host directory the path's directories were
// found to be a moment ago: they are not looked up again.
DosDirectory FindDosDirectory(std::string_view dosPath, bool forProbe,
                              const std::string* knownDir = nullptr);

constexpr int kNoSuchEntry = -1;

// Finds `name` in the host directory `dir`: as written first, then among the
// entries that equal it with ASCII letters folded, the first in byte order.
// 0 with `hostName` set when found, kNoSuchEntry when `dir` holds no such
// entry, or the errno of reading `dir`.
int FindEntryName(const std::string& dir, std::string_view name, std::string& hostName);

// `dir` and `name` joined by one "/".
std::string JoinHostPath(const std::string& dir, std::string_view name);

// Is `path` a directory (after following links)?
bool IsHostDirectory(const std::string& path);

// The directory part of a host path: "." for a bare name, "/" for one in the root.
std::string HostParent(const std::string& path);
