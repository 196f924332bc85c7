#include "check/findlist.h"

#include <sys/stat.h>

#include <cerrno>

#include "dosfs/dosdir.h"
#include "fail/errors.h"
#include "probe/exist.h"

namespace {

bool OnDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A look-up that failed for want of the entry, not because it was refused.
bool IsMissing(int err) { return err == ENOENT || err == ENOTDIR; }

// The probe said no: tell a missing drive, directory or list from a refused look-up.
ListFinding WhyNoList(const std::string& listPath) {
  ListFinding finding;
  if (OnDrive(listPath) && DriveDirectory(listPath[0]) == nullptr) {
    finding.place = ListPlace::kUnmappedDrive;
    finding.variable = DriveVariable(listPath[0]);
    return finding;
  }
  DosDirectory where = FindDosDirectory(listPath, true);
  finding.host = where.dir;
  if (where.error != 0) {
    const bool refused = where.hostError != 0 && !IsMissing(where.hostError);
    finding.place = refused ? ListPlace::kRefused : ListPlace::kNoDirectory;
    finding.hostError = where.hostError;
    return finding;
  }
  std::string name;
  int found = FindEntryName(where.dir, where.last, name);
  if (found == 0) {
    // The name is there, but the probe could not look at the entry.
    struct stat status;
    found = lstat(JoinHostPath(where.dir, name).c_str(), &status) == 0 ? 0 : errno;
  }
  if (found != 0 && found != kNoSuchEntry && !IsMissing(found)) {
    finding.place = ListPlace::kRefused;
    finding.hostError = found;
    return finding;
  }
  finding.place = ListPlace::kNoList;
  return finding;
}

}  // namespace

ListFinding FindList(std::string_view directoryPart) {
  const std::string listPath = std::string(directoryPart) + "FILES.BBS";
  if (EXIST(listPath) == 0) return WhyNoList(listPath);
  ListFinding finding;
  finding.list = FindDosPath(listPath);
  finding.host = finding.list.Path();
  if (finding.list.error != 0 || !finding.list.found) {
    finding.place = ListPlace::kBadPath;
    finding.dosError = finding.list.error != 0 ? finding.list.error : kFileNotFound;
    return finding;
  }
  finding.place = ListPlace::kFound;
  return finding;
}
