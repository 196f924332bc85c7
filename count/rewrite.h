// The steps of one list's rewrite in its held directory, shared by
// tallyman's BUMPLIST, which raises a failure, and tallyman-binkd, which
// keeps the count owed and goes on with the next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "count/lineedit.h"
#include "dosfs/fileops.h"
#include "dosfs/helddir.h"
#include "fail/errors.h"
#include "fail/sites.h"

// Where a rewrite stopped: kNoError, or the error number and the site of the
// failed step. The files it opened stay open for the caller: BUMPLIST's
// report closes them, CloseRewriteFiles does otherwise.
struct RewriteStop {
  ErrorNumber error = kNoError;
  Site site = kSiteListCheck;
};

struct RewriteFiles {
  FileHandle oldList = -1;
  FileHandle newList = -1;
};

// The list `listName` of the held (and locked) directory: checked to be a
// regular file whose owner and group a new list can be given, renamed to
// `temporaryName`, copied into a new list under its name (created
// exclusively, append-only, with every right of the old one: rights.h) with
// the lines of `fileName` edited by `rules`, flushed, read back,
// checked against other writers, closed, the directory flushed, and the old
// copy deleted. `edits`, when given, gets every edit.
RewriteStop TryRewriteList(const HeldDirectory& dir, const std::string& listName,
                           const std::string& temporaryName, std::string_view fileName,
                           const ListRules& rules, RewriteFiles& files,
                           std::vector<CounterEdit>* edits);

// Closes the files a stopped rewrite left open, without raising.
void CloseRewriteFiles(RewriteFiles& files);
