// Which lines of a list belong to a requested file.
#pragma once

#include <cassert>
#include <cstring>
#include <string_view>

#include "count/listrules.h"
#include "dosfs/dosname.h"

// The line of the file `name` (never empty) begins with the name, and the
// name is followed by a blank, a tab or the end of the line: "A.ZIPX  [3]" is
// another file's line, not A.ZIP's. The name is compared byte for byte, or
// without regard to case when the rules say so. Most lines differ from the
// name in their first character.
inline bool IsLineOf(std::string_view line, std::string_view name, const ListRules& rules = {}) {
  assert(!name.empty());
  if (line.size() < name.size()) return false;
  if (line.size() > name.size() && line[name.size()] != ' ' && line[name.size()] != '\t') {
    return false;
  }
  if (rules.anyCase) return FoldEqual(line.substr(0, name.size()), name);
  return line[0] == name[0] && std::memcmp(line.data(), name.data(), name.size()) == 0;
}
