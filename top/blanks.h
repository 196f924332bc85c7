// The blanks and tabs around a word of a list line or an exclusion line.
#pragma once

#include <cstddef>
#include <string_view>

// `text` without the blanks and tabs at its start and its end.
inline std::string_view WithoutOuterBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
