// The download counter edit of one list line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "count/listrules.h"

// Edits `line`, the line of a file whose name is its first `nameLength`
// characters (linebegins.h): raises the count of its counter by one, or gives
// it the counter "[1] ", where counter.h places it, then cuts the line to 60
// characters unless the rules keep it whole. Returns false, and leaves
// `edited` alone, when the line is to be copied unchanged: a "[" where the
// counter belongs with no "]" after it, a counter text that gives no count,
// or an edit that would pass 32,767 characters.
bool BUMPLINE(std::string_view line, size_t nameLength, std::string& edited,
              const ListRules& rules = {});
