// The rules of DOS names, and names compared as DOS compares them.
#pragma once

#include <string_view>

#include "fail/errors.h"

// A character no DOS name may hold: the pattern characters ? and *, a control
// character below 32, and " + , ; < = > [ ] | (a colon is judged by its place).
bool IsBadNameCharacter(unsigned char c);

bool IsPatternCharacter(char c);
bool HasPatternCharacters(std::string_view name);

// Equal with the letters a to z taken as capitals (dostext.h).
bool FoldEqual(std::string_view a, std::string_view b);

// 0, or kBadFileName when one component of a path (the text between two
// separators, drive letter and colon taken off) breaks the name rules. On a
// DOS drive a name has at most one dot; "." and ".." are names of their own.
// `patternsAllowed` lets ? and * through, as the probe's last component may hold them.
ErrorNumber CheckComponent(std::string_view component, bool onDrive, bool patternsAllowed);
