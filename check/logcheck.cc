#include "check/logcheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "check/logtext.h"
#include "check/showtext.h"
#include "dosfs/dostext.h"
#include "scan/checkline.h"
#include "scan/linereader.h"

namespace {

using linecompares::kKeyword;  // "SENT "

// Mail files end in these extensions, or in a day bundle's (.MO0 to .SU9):
// a sysop expects them passed over, and they get no row.
bool IsMailFile(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('\\', dot) != std::string_view::npos) return false;
  const std::string_view extension = path.substr(dot + 1);
  if (extension == "PKT" || extension == "REQ") return true;
  static constexpr std::string_view kDays = "MOTUWETHFRSASU";
  if (extension.size() != 3 || extension[2] < '0' || extension[2] > '9') return false;
  for (size_t day = 0; day < kDays.size(); day += 2) {
    if (extension.substr(0, 2) == kDays.substr(day, 2)) return true;
  }
  return false;
}

std::string ColumnText(size_t index) { return "column " + std::to_string(index + 1); }

// A marked line that tallyman passes over: the row it gets, when a sysop may
// not expect it. False for the lines that get none.
bool PassedOver(LineReason reason, std::string_view line, const Request& request, bool utf8,
                Verdict& row) {
  const std::string upper = UpperCase(line);
  row.kind = VerdictKind::kPassed;
  if (reason == LineReason::kNoKeyword) {
    // "SENT " elsewhere in the line: a log whose columns are not FrontDoor's.
    const size_t keyword = upper.find(kKeyword);
    if (keyword == std::string::npos) return false;
    std::string layout(request.label);
    layout.erase(layout.find_last_not_of(' ') + 1);
    row.sentPath = upper.substr(keyword + kKeyword.size());
    row.reason = "\"" + std::string(kKeyword) + "\" stands in " + ColumnText(keyword) +
                 ", not in " + ColumnText(request.keywordIndex) + " where the " + layout +
                 " layout has it";
    return true;
  }
  row.sentPath = upper.substr(request.keywordIndex + kKeyword.size());
  if (reason == LineReason::kTailKey) {
    if (IsMailFile(row.sentPath)) return false;
    row.reason = "its tail key \"" + ShowDos(TailKey(line), utf8) +
                 "\", the first three of the line's last four characters, is one of "
                 ".RE.PK.MO.TU.WE.TH.FR.SA.SU, which leave out mail packets, requests and "
                 "bundles";
    return true;
  }
  row.reason = "the line holds BADREQ.TXT, the mailer's answer to a request it could not meet";
  return true;
}

void Print(const CheckOutput& output, const Verdict& row) {
  const std::string text =
      output.tsv ? VerdictTsv(row, output.utf8) : VerdictText(row, output.utf8);
  std::fwrite(text.data(), 1, text.size(), output.out);
}

// The row of a marked line of neither layout, where the scan ends.
Verdict NoLayout(size_t logLine, std::string_view line, bool utf8) {
  Verdict row;
  row.logLine = logLine;
  row.kind = VerdictKind::kStop;
  row.reason = line.size() < 12 ? "a marked line of fewer than 12 characters"
                                : "a marked line with \"" + ShowDos(line.substr(11, 1), utf8) +
                                      "\" in column 12";
  row.reason +=
      " is of neither FrontDoor layout: tallyman shows its usage screen "
      "(No Valid FrontDoor Logfile) and reads no further";
  return row;
}

// The row of a log line that holds LFs without a CR before them: to tallyman
// the lines they end are one. `wholeLog` when it is the whole log.
Verdict JoinedLines(size_t logLine, std::string_view line, bool wholeLog) {
  Verdict row;
  row.logLine = logLine;
  row.kind = VerdictKind::kPassed;
  const size_t feeds = static_cast<size_t>(std::count(line.begin(), line.end(), '\n'));
  const size_t lines = feeds + (line.ends_with('\n') ? 0 : 1);
  if (wholeLog) {
    row.reason =
        "the log's lines end in a line feed alone, not in CR LF: to tallyman the whole "
        "log, " +
        Plural(lines, "line") + ", is one line";
    return row;
  }
  row.reason = "the line holds " + Plural(feeds, "line feed") + " with no carriage return before " +
               (feeds == 1 ? "it" : "them");
  if (lines > 1) {
    row.reason += ": tallyman ends a line at a carriage return only, so its " +
                  std::to_string(lines) + " lines are one";
  }
  return row;
}

// The row of the Ctrl-Z that ends the log's text before the end of the file.
Verdict UnreadAfterCtrlZ(size_t logLine, const UnreadText& unread) {
  Verdict row;
  row.logLine = logLine;
  row.kind = VerdictKind::kPassed;
  std::string what;
  if (unread.restOfLine) what = "the rest of that line";
  if (unread.restOfLine && unread.lines > 0) what += " and ";
  if (unread.lines == 1) what += "the line after it";
  if (unread.lines > 1) what += "the " + Plural(unread.lines, "line") + " after it";
  row.reason = "a Ctrl-Z in log line " + std::to_string(logLine) +
               " ends the log's text: tallyman stops reading there and leaves " + what + " unread";
  return row;
}

}  // namespace

int CheckLog(FileHandle log, RunState& run, const CheckOutput& output, Totals& totals) {
  LineReader reader;
  StartLineReader(reader, log, kSiteLogRead, OnReadError::kEndStream);
  Request request;
  std::vector<Verdict> rows;
  size_t logLine = 0;
  bool lineEnded = true;  // the last line read was ended by its CR
  while (!AtEndOfText(reader)) {
    const Piece piece = ReadPiece(reader, kMaxText, false);
    ++logLine;
    lineEnded = piece.end == PieceEnd::kLine;
    const bool holdsLf = piece.text.find('\n') != std::string_view::npos;
    if (piece.end == PieceEnd::kPartial) {
      Verdict row;
      row.logLine = logLine;
      row.kind = VerdictKind::kStop;
      row.reason = "the line is longer than 32,767 characters (Illegal function call)";
      if (holdsLf) {
        row.reason +=
            "; it holds line feeds without a carriage return before them: lines that end in a "
            "line feed alone are one line to tallyman";
      }
      Print(output, row);
      totals.stops = true;
      totals.stopLine = logLine;
      return 0;
    }
    if (holdsLf) {
      Print(output, JoinedLines(logLine, piece.text, logLine == 1 && AtEndOfText(reader)));
      ++totals.textWarnings;
    }
    const LineReason reason = JudgeLine(piece.text, request);
    if (reason == LineReason::kUnmarked) continue;
    if (reason == LineReason::kNoLayout) {
      Print(output, NoLayout(logLine, piece.text, output.utf8));
      totals.stops = true;
      totals.stopLine = logLine;
      return 0;
    }
    if (reason != LineReason::kRequest) {
      Verdict row;
      row.logLine = logLine;
      if (PassedOver(reason, piece.text, request, output.utf8, row)) Print(output, row);
      continue;
    }
    rows.clear();
    const bool stops = CheckRequest(run, logLine, request, rows);
    ++totals.requests;
    bool counted = false;
    for (const Verdict& row : rows) {
      counted |= row.kind == VerdictKind::kCount;
      Print(output, row);
    }
    ++(counted ? totals.counted : totals.notCounted);
    if (stops) {
      totals.stops = true;
      totals.stopLine = logLine;
      return 0;
    }
  }
  if (reader.stream.readError != 0) return reader.stream.readError;
  UnreadText unread;
  if (int error = ReadUnreadText(reader, log, unread)) return error;
  if (!unread.Empty()) {
    // The Ctrl-Z stands in the last line read, or begins the line after it.
    totals.ctrlZLine = lineEnded ? logLine + 1 : logLine;
    Print(output, UnreadAfterCtrlZ(totals.ctrlZLine, unread));
    ++totals.textWarnings;
  }
  return 0;
}
