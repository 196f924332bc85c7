// The rows tallyman-check prints: one for each request and each marked line
// passed over for a reason a sysop may not expect, and the summary.
#pragma once

#include <cstddef>
#include <string>

enum class VerdictKind {
  kCount,    // the rewrite raises this line's counter
  kNoCount,  // the request changes no counter
  kPassed,   // a sent file that is no request
  kStop,     // the run ends here: a fatal report or the usage screen
};

struct Verdict {
  size_t logLine = 0;
  std::string sentPath;  // as the log holds it (code page 437)
  VerdictKind kind = VerdictKind::kNoCount;
  std::string reason;    // shown as it is: made with ShowDos and ShowHost
  std::string hostPath;  // the list or directory involved; may be empty
  size_t listLine = 0;   // the list line counted, or shown in the reason; 0 for none
  std::string before;    // with kCount: the counter field before ("" for none) and after
  std::string after;
};

struct Totals {
  size_t requests = 0;
  size_t counted = 0;  // requests that raise at least one counter
  size_t notCounted = 0;
  bool stops = false;
  size_t stopLine = 0;  // the log line at which the run stops
  // Rows about the log's text itself: lines that LFs make one, lines after a
  // Ctrl-Z that are never read.
  size_t textWarnings = 0;
  size_t ctrlZLine = 0;  // the log line of a Ctrl-Z with text after it; 0 for none
};

// "1 line", "3 lines".
std::string Plural(size_t n, const char* word);

// One line, ended by "\n": "LINE  SENT-PATH  would count: ...".
std::string VerdictText(const Verdict& verdict, bool utf8);

// The same as tab-separated fields: log line, sent path, kind (count,
// no-count, passed, stop), reason, host path, list line, before, after.
std::string VerdictTsv(const Verdict& verdict, bool utf8);

std::string SummaryText(const Totals& totals);

// "summary", requests, would count, would not, "end" or "stop", the stop line.
std::string SummaryTsv(const Totals& totals);
