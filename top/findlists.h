// The lists a bulletin is made from.
#pragma once

#include <string>
#include <vector>

struct FoundList {
  std::string path;  // host path of the list
  std::string area;  // its directory as callers see it: the DOS path, or the host path
};

// A path names a list, or a directory whose tree is searched for lists: in
// each directory the FILES.BBS that tallyman would take (the name in any
// case), when it is a regular file. Links to directories are not followed.
// A DOS path (C:\FILES) is found through its drive's TALLYMAN_DRIVE_X as
// tallyman finds it, and its areas are named by their DOS paths, in capitals
// (C:\FILES\UTIL); the areas of a host path are named by their host paths.
// Appends the lists in the order of their paths; false with `error` set when
// the path is not there, cannot be read, or holds no list.
bool FindLists(const std::string& path, std::vector<FoundList>& lists, std::string& error);
