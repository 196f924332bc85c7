#include "count/bumplist.h"

#include <cerrno>
#include <string>

#include "count/rewrite.h"
#include "count/tempname.h"
#include "dosfs/doserror.h"
#include "dosfs/dospath.h"
#include "dosfs/fileops.h"
#include "dosfs/helddir.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "fail/fatal.h"
#include "probe/exist.h"

void BUMPLIST(std::string_view directoryPart, std::string_view fileName) {
  if (fileName.empty()) return;
  std::string listPath = std::string(directoryPart) + "FILES.BBS";
  // Held from before the probe to after the delete: another run waits here.
  // Its names are asked for the list and its temporary name.
  HeldDirectory dir = HoldDirectoryOf(listPath, {"FILES.$$$"});
  // Where no directory leads, the probe's answer is 0 before it looks.
  if (dir.leadsNowhere || EXIST(listPath) == 0) {
    ReleaseDirectory(dir);
    return;
  }

  ClearHostError();
  HostEntry list = FindDosPath(listPath);
  NoteSubject(Subject::kList, listPath, list.Path());
  if (list.error != 0) Raise(list.error, kSiteListRename);
  if (dir.fd < 0 || dir.path != list.dir || dir.root != list.root) {
    ReleaseDirectory(dir);
    dir.dosPath = listPath;
    const int err = HoldDirectory(list.Dir(), dir);
    // The directory is behind a link out of the drive by now: no list is there for the run.
    if (err == EXDEV) return;
    if (err != 0) Raise(DosError(err, DosOp::kLookup), kSiteListDirectory);
  }
  const std::string temporaryName = TemporaryListName(list.name);
  NoteSubject(Subject::kTemporaryList, std::string(directoryPart) + "FILES.$$$",
              JoinHostPath(list.dir, temporaryName));

  // Every step is the shared rewrite's; a failed one ends the run with its report.
  RewriteFiles files;
  const RewriteStop stop =
      TryRewriteList(dir, list.name, temporaryName, fileName, ListRules{}, files, nullptr);
  if (stop.error != kNoError) Raise(stop.error, stop.site);
  ReleaseDirectory(dir);
}
