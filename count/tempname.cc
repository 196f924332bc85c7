/*
 * Picks the temporary name's case by looking for an ASCII capital.
 */
#include "count/tempname.h"

std::string TemporaryListName(const std::string& listName) {
  for (char c : listName) {
    if (c >= 'A' && c <= 'Z') return "FILES.$$$";
  }
  return "files.$$$";
}
