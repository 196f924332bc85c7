// How a rewrite finds the lines of the requested file and edits them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class LineRule {
  // tallyman's: a line that begins with the name, byte for byte, through BUMPLINE.
  kDos,
  // tallyman-binkd's: a line that begins with the name in any case,
  // followed by a blank, a tab or the line's end, through BumpWholeLine.
  kAnyCase,
};

// One edit a rewrite made: the line's number in the list (sub-lines counted
// as lines) and its counter field before ("" for none) and after.
struct CounterEdit {
  size_t line = 0;
  std::string before;
  std::string after;
};

// Is `line` a line of the file `name` by the rule?
bool IsLineOf(std::string_view line, std::string_view name, LineRule rule);

// Edits a line of the file `name` by the rule; false when the line is to be
// copied unchanged. `edit`, when given, gets the counter fields.
bool EditLine(std::string_view line, std::string_view name, LineRule rule, std::string& edited,
              CounterEdit* edit);
