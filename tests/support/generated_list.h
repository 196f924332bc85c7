// A large FILES.BBS made by the tests themselves, for the tests that need a
// list far larger than one write but not a list from a real board: they run
// on a clone with nothing beside it.
#pragma once

#include <cstddef>
#include <string>

// The one upper-case entry of a generated list that tests request. Its line
// lies about a third of the way into the list and carries no counter yet.
inline constexpr char kGeneratedListName[] = "ACD305.ZIP";

// A list of at least `bytes` bytes, cut after a line end, written as boards
// write them: CR LF line ends, names padded to column 13 in lower and upper
// case, counters in several forms or none, and indented continuation lines.
// No other line begins with kGeneratedListName. The same `bytes` always give
// the same list.
std::string GeneratedList(size_t bytes);
