// How a rewrite edits the lines of the requested file, and what it tells of
// each edit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "count/listrules.h"

// One edit a rewrite made: the line's number in the list (sub-lines counted
// as lines) and its counter field before ("" for none) and after.
struct CounterEdit {
  size_t line = 0;
  std::string before;
  std::string after;
};

// The counter field of `line`, the line of a file whose name has
// `nameLength` characters, as it stands ("" for none), and the field the
// counter edit writes in its place.
void CounterFields(std::string_view line, size_t nameLength, std::string& before,
                   std::string& after);

// Edits a line of the file `name` (IsLineOf, linebegins.h) by BUMPLINE under
// `rules`; false when the line is to be copied unchanged. `edit`, when
// given, gets the counter fields.
bool EditLine(std::string_view line, std::string_view name, const ListRules& rules,
              std::string& edited, CounterEdit* edit);
