#include "check/findlist.h"

#include "check/showtext.h"
#include "dosfs/beneath.h"
#include "dosfs/dospath.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "probe/exist.h"

namespace {

// The directory where the search for a missing directory of `listPath` ended:
// the deepest one of the path that is there.
std::string WhereSearchEnded(std::string_view listPath) {
  std::string_view path = listPath;
  for (;;) {
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string_view::npos || cut == 0) return "";
    path = path.substr(0, cut);
    HostEntry where = FindDosDirectory(path, true);
    if (where.error == 0) return where.dir;
  }
}

// The probe found nothing: tell a missing drive, directory or list apart.
ListFinding WhyNoList(const std::string& listPath) {
  ListFinding finding;
  if (OnDrive(listPath) && DriveDirectory(listPath[0]) == nullptr) {
    finding.place = ListPlace::kUnmappedDrive;
    finding.variable = DriveVariable(listPath[0]);
    return finding;
  }
  HostEntry where = FindDosDirectory(listPath, true);
  if (!where.linkOut.empty()) {
    finding.place = ListPlace::kOutOfDrive;
    finding.host = where.linkOut;
    finding.linkText = LinkText({where.root, where.linkOut});
    return finding;
  }
  if (where.error != 0) {
    finding.place = ListPlace::kNoDirectory;
    finding.host = WhereSearchEnded(listPath);
    return finding;
  }
  finding.place = ListPlace::kNoList;
  finding.host = where.dir;
  return finding;
}

}  // namespace

ListFinding FindList(std::string_view directoryPart) {
  const std::string listPath = std::string(directoryPart) + "FILES.BBS";
  ListFinding finding;
  ClearHostError();
  const int16_t search = SearchForEntry(listPath);
  if (int failure = search != 0 ? SearchFailure(search) : 0) {
    // tallyman's probe ends the run with its report here.
    finding.place = ListPlace::kRefused;
    finding.dosError = failure;
    finding.reason = NotedHostReason();
    finding.host = FindDosDirectory(listPath, true).dir;
    return finding;
  }
  if (search != 0) return WhyNoList(listPath);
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

std::string LinkOutReason(const std::string& link, const std::string& linkText,
                          std::string_view drive, bool utf8) {
  std::string text = "the link " + ShowHost(link, utf8);
  if (!linkText.empty()) text += " " + std::string(Arrow(utf8)) + " " + ShowHost(linkText, utf8);
  if (!FollowsLinksOnDrives()) {
    return text + " is not followed: without openat2 tallyman follows no link on a drive";
  }
  if (linkText.starts_with('/')) {
    return text + " is absolute: on drive " + std::string(drive) +
           " tallyman follows only relative links that stay inside the drive's directory";
  }
  return text + " leads out of drive " + std::string(drive) +
         "'s directory: tallyman does not follow it";
}
