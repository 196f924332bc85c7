/*
 * Turns the site of a failure into the verb phrase and the file kind that a report's Linux-style
 * line is built from. It is one stateless switch that hands out string literals, so it allocates
 * nothing and its pointers stay valid for the whole run.
 */
#include "fail/sites.h"

SiteAction ActionOf(Site site) {
  switch (site) {
    case kSiteCommandTail:
      return {"read the command line", Subject::kNone};
    case kSiteLogOpen:
      return {"open", Subject::kLog};
    case kSiteLogClose:
      return {"close", Subject::kLog};
    case kSiteLogRead:
    // An overlong log line is worded as a failed read; only the site number tells the two apart.
    case kSiteLogLineTooLong:
      return {"read", Subject::kLog};
    case kSiteListDirectoryLock:
      return {"lock", Subject::kListDirectory};
    case kSiteListDirectory:
      return {"open the directory of", Subject::kList};
    case kSiteListCheck:
    case kSiteNewListCheck:
      return {"check", Subject::kList};
    case kSiteListRights:
    case kSiteNewListRights:
      return {"keep the rights of", Subject::kList};
    case kSiteListRename:
      return {"rename", Subject::kList};
    // The rename comes before this step, so from here on the old list's sites name the temporary
    // file.
    case kSiteOldListOpen:
      return {"open", Subject::kTemporaryList};
    case kSiteNewListCreate:
      return {"create", Subject::kList};
    case kSiteOldListRead:
      return {"read", Subject::kTemporaryList};
    case kSiteNewListWrite:
      return {"write", Subject::kList};
    case kSiteNewListSync:
      return {"flush", Subject::kList};
    case kSiteOldListCheck:
      return {"check", Subject::kTemporaryList};
    case kSiteNewListClose:
      return {"close", Subject::kList};
    case kSiteOldListClose:
      return {"close", Subject::kTemporaryList};
    case kSiteDirectorySync:
      return {"flush the directory of", Subject::kList};
    case kSiteTempDelete:
      return {"delete", Subject::kTemporaryList};
    case kSiteReportClose:
      return {"close", Subject::kNone};
    case kSiteOutOfMemory:
      return {"allocate memory", Subject::kNone};
    case kSiteProbeMemory:
    case kSiteProbeLook:
      return {"look up", Subject::kProbe};
  }
  // Reached only by a value that no case lists; without a default label, compilers can warn when a
  // new site lacks its case.
  return {"run", Subject::kNone};
}
