// The operations of dosfile.h on the entries of a held directory as they are
// carried out: each gives 0 or the error number of its failure, and leaves
// the raising to dosfile.cc.
#pragma once

#include <string>

#include "dosfs/dosfile.h"
#include "dosfs/helddir.h"
#include "fail/errors.h"

ErrorNumber TryCheckPlainFile(const HeldDirectory& dir, const std::string& name,
                              FileIdentity& identity);
ErrorNumber TryRenameEntry(const HeldDirectory& dir, const std::string& from, const std::string& to,
                           const FileIdentity* fromFile = nullptr);
ErrorNumber TrySyncDirectory(const HeldDirectory& dir);
ErrorNumber TryDeleteEntry(const HeldDirectory& dir, const std::string& name);
