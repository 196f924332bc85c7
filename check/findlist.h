// Where the rewrite of a request finds its list, or why it finds none: the
// same probe and look-up as tallyman's, with the reason kept.
#pragma once

#include <string>
#include <string_view>

#include "dosfs/dospath.h"

enum class ListPlace {
  kFound,
  kUnmappedDrive,  // the drive's variable is unset or empty
  kNoDirectory,    // a directory of the path is not there
  kOutOfDrive,     // a directory of the path is a link that leads out of the drive: not followed
  kNoList,         // the directory holds no FILES.BBS
  kRefused,        // the system refused the probe's look: the run stops
  kBadPath,        // the list is there, but its path breaks the DOS name rules: the run stops
};

struct ListFinding {
  ListPlace place = ListPlace::kNoList;
  std::string host;      // the list, or the directory where the search ended
  int dosError = 0;      // with kRefused and kBadPath: the error number the run stops with
  std::string reason;    // with kRefused: the host's words for the refusal
  std::string variable;  // with kUnmappedDrive
  std::string linkText;  // with kOutOfDrive: what the link holds (`host` is the link)
  HostEntry list;        // with kFound
};

// `directoryPart` as SPLITPATH gives it, ending in a backslash.
ListFinding FindList(std::string_view directoryPart);

// Why tallyman does not go through the link `link`, which holds `linkText`,
// on drive `drive` ("C:"), in the check's words.
std::string LinkOutReason(const std::string& link, const std::string& linkText,
                          std::string_view drive, bool utf8);
