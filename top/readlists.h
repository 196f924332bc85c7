// The lists a bulletin is made from: found in the paths named, and read.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "top/ranking.h"

constexpr std::string_view kTopProgram = "tallyman-top";

struct FoundList {
  std::string path;  // host path of the list
  std::string area;  // its directory as callers see it: the DOS path, or the host path
};

struct ListsRead {
  const std::vector<std::string>* excluded = nullptr;  // names that never appear
  Ranking* ranking = nullptr;                          // where the files read go
  std::vector<FoundList> lists;  // the lists read, in order: a ranked file's area indexes it
  // Each list is read once, however often it is reached: known by its
  // directory (device and inode) and its name. Not by its own inode, which
  // a run at work beside the bulletin frees and may give to another list.
  std::set<std::tuple<dev_t, ino_t, std::string>> seen;
  size_t leftOut = 0;  // the areas, lists and directories named on standard error and left out
};

// A path names a list, or a directory whose tree is searched for lists: in
// each directory the FILES.BBS that tallyman would take (the name in any
// case). Links to directories are not followed, nor is a list that is a
// link: each subdirectory is opened from its parent's descriptor, without
// following a link, so a name swapped for a link meanwhile never leads out. A DOS path (C:\FILES)
// is found through its drive's TALLYMAN_DRIVE_X as tallyman finds it, and its areas are named by
// their DOS paths, in capitals (C:\FILES\UTIL); the areas of a host path by their host paths. Each
// list is read while its directory's lock is held shared (dosfs/dirlock.h), so that it is never met
// in the middle of a rewrite; its files go to the ranking.
//
// An area that cannot be read (a directory that cannot be opened or read, a
// lock another program keeps, a list that is no plain file or cannot be
// read, an old list left under FILES.$$$ alone) is named on standard error
// and left out, and the reading goes on. False with `error` set when the
// path itself is not there (a DOS path that leads nowhere too), is neither a
// list nor a directory, or holds no list and nothing left out.
bool ReadLists(const std::string& path, ListsRead& read, std::string& error);
