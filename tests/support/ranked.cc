/*
 * Cuts a bulletin's rows to three columns by splitting them at blanks.
 */
#include "tests/support/ranked.h"

#include <sstream>

std::string Ranked(const std::string& bulletin) {
  std::istringstream lines(bulletin);
  std::string line, ranked;
  // Three lines go unread; a bulletin with no more gives an empty string.
  for (int skip = 0; skip < 3 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string rank, count, name, area;
    words >> rank >> count >> name >> area;
    ranked += count + " " + name + " " + area + "\n";
  }
  return ranked;
}
