/*
 * Finds where to split, then cuts both parts there.
 */
#include "scan/splitpath.h"

void SPLITPATH(std::string_view sentPath, std::string& directoryPart, std::string& fileName) {
  size_t split = sentPath.rfind('\\');
  if (split == std::string_view::npos) split = sentPath.find(':');
  split = split == std::string_view::npos ? 0 : split + 1;
  // sentPath must not view fileName's own characters, which are overwritten before the second cut.
  fileName = sentPath.substr(split);
  directoryPart = sentPath.substr(0, split);
  if (directoryPart.find('\\') == std::string::npos) directoryPart += '\\';
}
