// Judges one log line: is it a file sent on request?
#pragma once

#include <string>
#include <string_view>

enum class LineVerdict {
  kSkip,     // not marked, or marked but not a request
  kInvalid,  // marked, and column 12 gives no known layout
  kRequest,
};

struct Request {
  std::string_view label;  // "FrontDoor 1.99  " or "FrontDoor 1.99b "
  std::string sentPath;    // upper-cased, from the column after "SENT " to the line's end
};

// A marked line (first character "*") has ":" in column 12 in the 1.99 layout
// and a blank there in the 1.99b layout. It records a request when, upper-cased,
// it holds "SENT " at column 20 (1.99) or 13 (1.99b), holds no "BADREQ.TXT", and
// its tail key (the first three of its last four characters) does not occur in
// ".RE.PK.MO.TU.WE.TH.FR.SA.SU".
LineVerdict CHECKLINE(std::string_view line, Request& request);
