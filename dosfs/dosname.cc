/*
 * Judges the characters and dots of one path component at a time, and compares names with letter
 * case folded.
 */
#include "dosfs/dosname.h"

#include <algorithm>
#include <cstring>

#include "dosfs/dostext.h"
#include "fail/errors.h"

bool IsBadNameCharacter(unsigned char c) {
  // strchr also finds the string's closing zero, but a zero byte has already been caught as below
  // 32.
  return c < 32 || std::strchr("?*\"+,;<=>[]|", c) != nullptr;
}

bool IsPatternCharacter(char c) { return c == '?' || c == '*'; }

bool HasPatternCharacters(std::string_view name) {
  return std::any_of(name.begin(), name.end(), IsPatternCharacter);
}

bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCase(a[i]) != UpperCase(b[i])) return false;
  }
  return true;
}

ErrorNumber CheckComponent(std::string_view component, bool onDrive, bool patternsAllowed) {
  for (char c : component) {
    // This must come first, as ? and * are also in the bad set.
    if (patternsAllowed && IsPatternCharacter(c)) continue;
    if (c == ':' || IsBadNameCharacter(static_cast<unsigned char>(c))) return kBadFileName;
  }
  if (onDrive && component != "." && component != "..") {
    // "FD.LOG.1" has two dots and fails on a drive.
    if (std::count(component.begin(), component.end(), '.') > 1) return kBadFileName;
  }
  return kNoError;
}
