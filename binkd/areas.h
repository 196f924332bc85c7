// The file areas a sysop names: a sent file counts only in a list that lies
// beneath one of them, reached from the area's own directory as a drive's
// paths are (dosfs/beneath.h), so that no link leads out of it.
#pragma once

#include <string>
#include <vector>

struct Area {
  std::string path;   // absolute, without a trailing "/"
  std::string named;  // as the sysop named it, for the paths shown beneath it
};

// `path` made absolute against the working directory, as the sysop who
// names a relative one means it.
std::string FromWorkingDirectory(const std::string& path);

// Takes every area, made absolute against the working directory; "" or what
// is wrong with the first that is no directory that can be opened.
std::string OpenAreas(const std::vector<std::string>& paths, std::vector<Area>& areas);

// `path` (absolute) as the sysop would name it: beneath `root`, named
// `named`, the rest added to a relative name, as the other companions show
// a path as their arguments give it; otherwise as it is.
std::string ShownBeneath(const std::string& root, const std::string& named,
                         const std::string& path);

// `path` shown beneath the deepest area that holds it (ShownBeneath).
std::string ShownPath(const std::vector<Area>& areas, const std::string& path);

// Where a sent file lies: its area, the directory beneath it, and its name.
struct AreaFile {
  const Area* area = nullptr;  // nullptr: beneath no area
  std::string directory;       // the directory's whole path, the area's own or one beneath it
  std::string name;
};

// Takes `joinedPath` (absolute) apart by the areas' paths, the deepest area first.
AreaFile FindArea(const std::vector<Area>& areas, const std::string& joinedPath);

// Opens the file's directory beneath its area with `flags`: every link that
// stays inside the area is followed, none that leads out (EXDEV), and no
// ".." climbs above it. A descriptor, or -1 with errno set.
int OpenAreaDirectory(const AreaFile& file, int flags);

// What tells one real file from another, for a sent file beneath an area:
// the device and inode of what its path leads to there. "" when the path
// leads to no file of an area.
std::string FileIdentityKey(const std::vector<Area>& areas, const std::string& joinedPath);
