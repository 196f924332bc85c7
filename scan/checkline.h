// Judges one log line: is it a file sent on request?
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/linecompares.h"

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

// CHECKLINE with its reason, for a line of any length and content. `request`
// gets its label and keyword index from the layout on, and its sent path only
// for a request.
LineReason JudgeLine(std::string_view line, Request& request);

// The tail key of a line of at least four characters: the first three of its
// last four characters, upper-cased.
std::string TailKey(std::string_view line);

constexpr LineVerdict VerdictFor(LineReason reason) {
  switch (reason) {
    case LineReason::kRequest:
      return LineVerdict::kRequest;
    case LineReason::kNoLayout:
      return LineVerdict::kInvalid;
    default:
      return LineVerdict::kSkip;
  }
}

// A marked line (first character "*") has ":" in column 12 in the 1.99 layout
// and a blank there in the 1.99b layout. It records a request when, upper-cased,
// it holds "SENT " at column 20 (1.99) or 13 (1.99b), holds no "BADREQ.TXT", and
// its tail key (the first three of its last four characters) does not occur in
// ".RE.PK.MO.TU.WE.TH.FR.SA.SU".
//
// Inline, for the millions of marked lines of a log: most are no "SENT "
// line, a mail packet sent, or the answer to a bad request, and when they are
// long enough for every place looked at to lie within them (24 characters),
// that is told here at once, with no branch. Every other line goes to
// JudgeLine.
inline LineVerdict CHECKLINE(std::string_view line, Request& request) {
  if (line.size() >= 24 && line[0] == '*' &&
      linecompares::SurelySkipped(line.data(), line.size()) != 0) [[likely]] {
    return LineVerdict::kSkip;
  }
  return VerdictFor(JudgeLine(line, request));
}

// CHECKLINE for a marked line that may be read 24 characters past its start,
// as the lines ReadMarkedLines hands out: a short line is told at once too.
inline LineVerdict CheckMarkedLine(std::string_view line, Request& request) {
  if (linecompares::SurelySkipped(line.data(), line.size()) != 0) [[likely]] {
    return LineVerdict::kSkip;
  }
  return VerdictFor(JudgeLine(line, request));
}
