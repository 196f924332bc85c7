/*
 * Turns verdicts and totals into single output lines, in one form for reading and one with tabs
 * for other programs. DOS texts and host paths pass through ShowDos and ShowHost, which keep
 * control characters from breaking a line.
 */
#include "check/verdict.h"

#include "check/showtext.h"

namespace {

// There is no default case, so a compiler can warn when a new kind is left out. The last return
// serves only a value outside the enum.
std::string_view KindWords(VerdictKind kind) {
  switch (kind) {
    case VerdictKind::kCount:
      return "would count";
    case VerdictKind::kNoCount:
      return "would not count";
    case VerdictKind::kPassed:
      return "passed over";
    case VerdictKind::kStop:
      return "would stop the run";
  }
  return "";
}

std::string_view KindField(VerdictKind kind) {
  switch (kind) {
    case VerdictKind::kCount:
      return "count";
    case VerdictKind::kNoCount:
      return "no-count";
    case VerdictKind::kPassed:
      return "passed";
    case VerdictKind::kStop:
      return "stop";
  }
  return "";
}

}  // namespace

// Only 1 goes without the "s": "0 requests", "1 request", "2 requests".
std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string VerdictText(const Verdict& v, bool utf8) {
  std::string text = std::to_string(v.logLine) + "  " + ShowDos(v.sentPath, utf8) + "  ";
  text += KindWords(v.kind);
  text += ": ";
  if (v.kind == VerdictKind::kCount) {
    text += "line " + std::to_string(v.listLine) + " of " + ShowHost(v.hostPath, utf8) + ": ";
    text += v.before.empty() ? std::string("no counter") : ShowDos(v.before, utf8);
    text += " ";
    text += Arrow(utf8);
    text += " " + ShowDos(v.after, utf8);
    if (!v.reason.empty()) text += " (" + v.reason + ")";
  } else {
    text += v.reason;
  }
  return text + "\n";
}

std::string VerdictTsv(const Verdict& v, bool utf8) {
  std::string row = std::to_string(v.logLine) + "\t" + ShowDos(v.sentPath, utf8) + "\t";
  row += KindField(v.kind);
  row += "\t" + v.reason + "\t" + ShowHost(v.hostPath, utf8) + "\t";
  row += v.listLine == 0 ? std::string() : std::to_string(v.listLine);
  row += "\t" + ShowDos(v.before, utf8) + "\t" + ShowDos(v.after, utf8) + "\n";
  return row;
}

std::string SummaryText(const Totals& t) {
  std::string text = Plural(t.requests, "request") + ": " + std::to_string(t.counted) +
                     " would count, " + std::to_string(t.notCounted) + " would not; ";
  // A stop is named before a Ctrl-Z, as it is what ends the run.
  if (t.stops) {
    text += "the run would stop at log line " + std::to_string(t.stopLine);
  } else if (t.ctrlZLine != 0) {
    text += "the log would be read up to the Ctrl-Z in log line " + std::to_string(t.ctrlZLine);
  } else {
    text += "the whole log would be read";
  }
  return text + "\n";
}

// The word in the first field sets this line apart from the rows, which begin with a number. Three
// requests with one not counted give summary, 3, 2, 1, end and an empty last field.
std::string SummaryTsv(const Totals& t) {
  return "summary\t" + std::to_string(t.requests) + "\t" + std::to_string(t.counted) + "\t" +
         std::to_string(t.notCounted) + "\t" + (t.stops ? "stop" : "end") + "\t" +
         (t.stops ? std::to_string(t.stopLine) : std::string()) + "\n";
}
