#include "count/bumplist.h"

#include <string>

#include "count/copylist.h"
#include "count/tempname.h"
#include "dosfs/dosdir.h"
#include "dosfs/dosfile.h"
#include "dosfs/dospath.h"
#include "fail/errors.h"
#include "fail/fatal.h"
#include "probe/exist.h"

void BUMPLIST(std::string_view directoryPart, std::string_view fileName) {
  if (fileName.empty()) return;
  std::string listPath = std::string(directoryPart) + "FILES.BBS";
  if (EXIST(listPath) == 0) return;

  HostEntry list = FindDosPath(listPath);
  if (list.error != 0) Raise(list.error, kSiteListRename);
  const std::string temporaryName = TemporaryListName(list.name);
  const std::string temporaryPath = JoinHostPath(list.dir, temporaryName);

  RenameEntry(list.dir, list.name, temporaryName, kSiteListRename);
  FileHandle oldList = OpenForReading(temporaryPath, kSiteOldListOpen);
  FileHandle newList = CreateForWriting(list.Path(), kSiteNewListCreate);
  TakeOwnerAndMode(newList, oldList);

  CopyList(oldList, newList, fileName);

  // The new list reaches the disk before the only other copy is deleted.
  SyncFile(newList, kSiteNewListSync);
  CloseFile(newList, kSiteNewListClose);
  CloseFile(oldList, kSiteOldListClose);
  DeleteEntry(temporaryPath, kSiteTempDelete);
}
