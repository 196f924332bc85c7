/*
 * Capitalises a copy byte by byte, so the length never changes.
 */
#include "dosfs/dostext.h"

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCase(c);
  return upper;
}
