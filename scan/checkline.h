// Judges one log line: is it a file sent on request?
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class LineVerdict {
  kSkip,     // not marked, or marked but not a request
  kInvalid,  // marked, and column 12 gives no known layout
  kRequest,
};

struct Request {
  std::string_view label;   // "FrontDoor 1.99  " or "FrontDoor 1.99b "
  size_t keywordIndex = 0;  // where "SENT " must stand: 19 (1.99) or 12 (1.99b)
  std::string sentPath;     // upper-cased, from the column after "SENT " to the line's end
};

// Why CHECKLINE judged a line as it did.
enum class LineReason {
  kUnmarked,    // skip: the first character is not "*"
  kNoLayout,    // invalid: column 12 gives no known layout
  kNoKeyword,   // skip: no "SENT " at the layout's keyword column
  kTailKey,     // skip: the tail key occurs in ".RE.PK.MO.TU.WE.TH.FR.SA.SU"
  kBadRequest,  // skip: the line holds "BADREQ.TXT"
  kRequest,
};

// A marked line (first character "*") has ":" in column 12 in the 1.99 layout
// and a blank there in the 1.99b layout. It records a request when, upper-cased,
// it holds "SENT " at column 20 (1.99) or 13 (1.99b), holds no "BADREQ.TXT", and
// its tail key (the first three of its last four characters) does not occur in
// ".RE.PK.MO.TU.WE.TH.FR.SA.SU".
LineVerdict CHECKLINE(std::string_view line, Request& request);

// CHECKLINE with its reason. `request` gets its label and keyword index from
// the layout on, and its sent path only for a request.
LineReason JudgeLine(std::string_view line, Request& request);

// The tail key of a line of at least four characters: the first three of its
// last four characters, upper-cased.
std::string TailKey(std::string_view line);
