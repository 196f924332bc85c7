// The operations of dosfile.h on the entries of a held directory as they are
// carried out: each gives 0 or the error number of its failure, and leaves
// the raising to dosfile.cc.
#pragma once

#include <sys/stat.h>

#include <string>

#include "dosfs/dosfile.h"
#include "dosfs/helddir.h"
#include "fail/errors.h"

ErrorNumber TryCheckPlainFile(const HeldDirectory& dir, const std::string& name,
                              FileIdentity& identity);
ErrorNumber TryRenameEntry(const HeldDirectory& dir, const std::string& from, const std::string& to,
                           const FileIdentity* fromFile = nullptr);
ErrorNumber TrySyncDirectory(const HeldDirectory& dir);
// `known`, when given, is the status of the entry as the caller has just
// found it (the old list, looked at before its close): it is not looked at once more.
ErrorNumber TryDeleteEntry(const HeldDirectory& dir, const std::string& name,
                           const struct stat* known = nullptr);
