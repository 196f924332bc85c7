// The lists a bulletin is made from.
#pragma once

#include <string>
#include <vector>

struct FoundList {
  std::string path;  // host path of the list
  std::string area;  // the name of the list's directory
};

// A path names a list, or a directory whose tree is searched for lists: in
// each directory the FILES.BBS that tallyman would take (the name in any
// case), when it is a regular file. Links to directories are not followed.
// Appends the lists in the order of their paths; false with `error` set when
// the path is not there, cannot be read, or holds no list.
bool FindLists(const std::string& path, std::vector<FoundList>& lists, std::string& error);
