// The counter edit of tallyman-binkd's lists: BUMPLINE's counter, placed by
// where the name ends, in a line that keeps its case and its whole length.
#pragma once

#include <string>
#include <string_view>

// `line` begins with a name of `nameLength` characters. Where the name ends
// before column 13 with only blanks up to it, the counter is at column 14,
// as BUMPLINE places it (a shorter line is padded to column 13 first).
// Otherwise it is the first character after the blanks and tabs that follow
// the name: a "[" there is the counter, raised in place; any other character
// gets "[1] " before it; a line with nothing after the name gets "[1] " at
// its end, after one blank when none follows the name. The line is never
// cut. False, with `edited` left alone, for a line copied unchanged: a
// counter with no "]" or no count in it, or an edit that would pass 32,767
// characters. `before` and `after` get the counter fields ("" for none).
bool BumpWholeLine(std::string_view line, size_t nameLength, std::string& edited,
                   std::string& before, std::string& after);
