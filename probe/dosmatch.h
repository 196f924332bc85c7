// How the directory search matches a name against the last component it was given.
#pragma once

#include <string_view>

// A component without ? or * matches a name equal to it with ASCII letters
// folded. One with them is matched as DOS matches: name and extension apart,
// each split at its last dot (no dot: an empty extension). In each field "?"
// matches any one character, or nothing at the field's end, and "*" matches
// the rest of the field; letters compare without regard to case.
bool MatchesDosName(std::string_view pattern, std::string_view name);
