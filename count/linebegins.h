// Which lines of a list belong to a requested file.
#pragma once

#include <cstring>
#include <string_view>

// A line of the file `name` (never empty) begins with the name, compared byte
// for byte: a line in another case, or shorter than the name, is no line of
// it. Most lines differ from the name in their first character.
inline bool LineBeginsWith(std::string_view line, std::string_view name) {
  return line.size() >= name.size() && line[0] == name[0] &&
         std::memcmp(line.data(), name.data(), name.size()) == 0;
}
