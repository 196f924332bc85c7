#include "count/bumplist.h"

#include <string>

#include "count/copylist.h"
#include "count/tempname.h"
#include "dosfs/doserror.h"
#include "dosfs/dosfile.h"
#include "dosfs/dospath.h"
#include "dosfs/helddir.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "fail/fatal.h"
#include "probe/exist.h"

void BUMPLIST(std::string_view directoryPart, std::string_view fileName) {
  if (fileName.empty()) return;
  std::string listPath = std::string(directoryPart) + "FILES.BBS";
  // Held from before the probe to after the delete: another run waits here.
  HeldDirectory dir = HoldDirectoryOf(listPath);
  // Where no directory leads, the probe's answer is 0 before it looks.
  if (dir.leadsNowhere || EXIST(listPath) == 0) {
    ReleaseDirectory(dir);
    return;
  }

  ClearHostError();
  HostEntry list = FindDosPath(listPath);
  NoteSubject(Subject::kList, listPath, list.Path());
  if (list.error != 0) Raise(list.error, kSiteListRename);
  if (dir.fd < 0 || dir.path != list.dir) {
    ReleaseDirectory(dir);
    dir.dosPath = listPath;
    if (int err = HoldDirectory(list.dir, dir)) {
      Raise(DosError(err, DosOp::kLookup), kSiteListDirectory);
    }
  }
  const FileIdentity listFile = CheckPlainFile(dir, list.name, kSiteListCheck);
  // Known before anything is touched: whether the new list can be the old one's.
  CheckRightsCanBeKept(dir, listFile, kSiteListRights);
  const std::string temporaryName = TemporaryListName(list.name);
  NoteSubject(Subject::kTemporaryList, std::string(directoryPart) + "FILES.$$$",
              JoinHostPath(list.dir, temporaryName));

  RenameEntry(dir, list.name, temporaryName, kSiteListRename, &listFile);
  FileHandle oldList = OpenEntryForReading(dir, temporaryName, listFile, kSiteOldListOpen);
  FileHandle newList = CreateEntry(dir, list.name, kSiteNewListCreate);
  TakeRights(newList, oldList, kSiteNewListRights);

  CopyList(oldList, newList, fileName);

  // The new list reaches the disk, holding just what was copied, and nothing
  // was added to the old one meanwhile, before the only other copy is deleted.
  SyncFile(newList, kSiteNewListSync);
  CheckWrittenWhole(newList, kSiteNewListCheck);
  CheckUnchanged(oldList, kSiteOldListCheck);
  CloseFile(newList, kSiteNewListClose);
  CloseFile(oldList, kSiteOldListClose);
  SyncDirectory(dir, kSiteDirectorySync);
  DeleteEntry(dir, temporaryName, kSiteTempDelete);
  ReleaseDirectory(dir);
}
