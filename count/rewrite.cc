#include "count/rewrite.h"

#include <sys/stat.h>

#include "count/copylist.h"
#include "dosfs/fileops_try.h"
#include "dosfs/rights.h"
#include "fail/context.h"

namespace {

// Each step starts with no host error noted, as the raising operations do.
RewriteStop Step(ErrorNumber error, Site site) { return {error, site}; }

}  // namespace

RewriteStop TryRewriteList(const HeldDirectory& dir, const std::string& listName,
                           const std::string& temporaryName, std::string_view fileName,
                           const ListRules& rules, RewriteFiles& files,
                           std::vector<CounterEdit>* edits) {
  FileIdentity listFile;
  ClearHostError();
  if (ErrorNumber e = TryCheckPlainFile(dir, listName, listFile)) return Step(e, kSiteListCheck);
  // Known before anything is touched: whether the new list can be the old one's.
  ClearHostError();
  if (ErrorNumber e = TryCheckRightsCanBeKept(dir, listFile)) return Step(e, kSiteListRights);
  ClearHostError();
  if (ErrorNumber e = TryRenameEntry(dir, listName, temporaryName, &listFile)) {
    return Step(e, kSiteListRename);
  }
  ClearHostError();
  if (ErrorNumber e = TryOpenEntryForReading(dir, temporaryName, listFile, files.oldList)) {
    return Step(e, kSiteOldListOpen);
  }
  // The old list's attributes tell, before the new list is made, whether it
  // can be made with its final permission bits.
  ListRights rights;
  ClearHostError();
  if (ErrorNumber e = TryReadRights(dir, files.oldList, rights)) return Step(e, kSiteNewListRights);
  ClearHostError();
  if (ErrorNumber e =
          TryCreateEntry(dir, listName, files.newList, NewListMode(dir, files.oldList, rights))) {
    return Step(e, kSiteNewListCreate);
  }
  ClearHostError();
  if (ErrorNumber e = TryTakeRights(files.newList, files.oldList, rights)) {
    return Step(e, kSiteNewListRights);
  }

  ClearHostError();
  const CopyFailure copy = TryCopyList(files.oldList, files.newList, fileName, rules, edits);
  if (copy.error != kNoError) return Step(copy.error, copy.site);

  // The new list reaches the disk, holding just what was copied, and nothing
  // was added to the old one meanwhile, before the only other copy is deleted.
  const struct {
    ErrorNumber (*step)(FileHandle);
    FileHandle* file;
    Site site;
  } checks[] = {
      {TrySyncFile, &files.newList, kSiteNewListSync},
      {TryCheckWrittenWhole, &files.newList, kSiteNewListCheck},
      {TryCheckUnchanged, &files.oldList, kSiteOldListCheck},
      {TryCloseFile, &files.newList, kSiteNewListClose},
      {TryCloseFile, &files.oldList, kSiteOldListClose},
  };
  struct stat oldCopy {};
  for (const auto& check : checks) {
    // The old copy as its check found it, for the delete: it is not looked at once more.
    if (check.step == TryCloseFile && check.file == &files.oldList) oldCopy = StatusOf(*check.file);
    ClearHostError();
    const ErrorNumber e = check.step(*check.file);
    if (check.step == TryCloseFile) *check.file = -1;  // released whatever happened
    if (e != kNoError) return Step(e, check.site);
  }
  ClearHostError();
  if (ErrorNumber e = TrySyncDirectory(dir)) return Step(e, kSiteDirectorySync);
  ClearHostError();
  if (ErrorNumber e = TryDeleteEntry(dir, temporaryName, &oldCopy)) {
    return Step(e, kSiteTempDelete);
  }
  return {};
}

void CloseRewriteFiles(RewriteFiles& files) {
  for (FileHandle* file : {&files.newList, &files.oldList}) {
    if (*file >= 0 && IsOpen(*file)) (void)TryCloseFile(*file);
    *file = -1;
  }
}
