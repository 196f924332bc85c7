/*
 * Matches a name against a DOS search component: a pattern is cut into name and extension, and
 * each field is walked once, left to right, without backtracking.
 */
#include "probe/dosmatch.h"

#include <utility>

#include "dosfs/dosname.h"
#include "dosfs/dostext.h"

namespace {

// Name part and extension, split at the last dot.
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool MatchesField(std::string_view pattern, std::string_view field) {
  size_t at = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (at == field.size()) {
      if (p != '?') return false;  // only "?" may match nothing at the end
      continue;
    }
    if (p != '?' && UpperCase(p) != UpperCase(field[at])) return false;
    ++at;
  }
  // A pattern used up early fails here: "LO?" against "logs" stops at 3 of 4.
  return at == field.size();
}

}  // namespace

bool MatchesDosName(std::string_view pattern, std::string_view name) {
  // Compared whole, so "FILES" does not match "FILES.", though both would split into the same two
  // fields.
  if (!HasPatternCharacters(pattern)) return FoldEqual(pattern, name);
  auto [patternName, patternExtension] = SplitExtension(pattern);
  auto [nameName, nameExtension] = SplitExtension(name);
  return MatchesField(patternName, nameName) && MatchesField(patternExtension, nameExtension);
}
