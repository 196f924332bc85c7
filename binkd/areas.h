// The file areas a sysop names: a sent file counts only in a list that lies
// beneath one of them, reached from the area's own directory so that no
// link leads out of it.
#pragma once

#include <string>
#include <vector>

struct Area {
  std::string path;  // as named, without a trailing "/"
  int fd = -1;       // the area's directory, held for the run
};

// Opens every area; "" or what is wrong with the first that cannot be opened.
std::string OpenAreas(const std::vector<std::string>& paths, std::vector<Area>& areas);

// Where a sent file lies: its area, the directory beneath it, and its name.
struct AreaFile {
  const Area* area = nullptr;  // nullptr: beneath no area
  std::string directory;       // relative to the area; "" for the area itself
  std::string name;
};

// Takes `joinedPath` (absolute) apart by the areas' paths, the deepest area first.
AreaFile FindArea(const std::vector<Area>& areas, const std::string& joinedPath);

// Opens `directory` beneath the area: every link that stays inside the area
// is followed, none that leads out, and no ".." climbs above it. The
// descriptor, or -errno (ELOOP or EXDEV for a way out of the area).
int OpenBeneath(const Area& area, const std::string& directory);

// The same by a walk of the components that follows no link at all, for a
// kernel without openat2.
int OpenBeneathByWalk(const Area& area, const std::string& directory);
