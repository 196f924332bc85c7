/*
 * Puts a Row or the run's Totals into words, once as text for people and once as tab-separated
 * fields for programs. RowText and RowTsv take the same Row and differ in how they name its kind
 * and lay out its fields; both pass the path, address, list and counter fields through ShowHost.
 * Nothing is printed or kept here: the caller gets a whole line, its line end included.
 */
#include "binkd/report.h"

#include "check/showtext.h"

namespace {

// A dry run changes the verb alone; the row's other fields are shown as in a real run.
std::string_view Words(RowKind kind, bool dryRun) {
  switch (kind) {
    case RowKind::kCounted:
      return dryRun ? "would count" : "counted";
    case RowKind::kOwed:
      return dryRun ? "would be owed" : "owed";
    case RowKind::kNotCounted:
      return dryRun ? "would not count" : "not counted";
  }
  return "";
}

// These names do not change in a dry run, so a reader of the fields sees the same kinds either
// way.
std::string_view Field(RowKind kind) {
  switch (kind) {
    case RowKind::kCounted:
      return "count";
    case RowKind::kOwed:
      return "owed";
    case RowKind::kNotCounted:
      return "no-count";
  }
  return "";
}

}  // namespace

std::string RowText(const Row& row, bool dryRun, bool utf8) {
  std::string text = ShowHost(row.path, utf8) + "  " + ShowHost(row.address, utf8) + "  ";
  text += Words(row.kind, dryRun);
  text += ": ";
  // A count a stopped run made has no edit of this run's to show.
  if (row.kind == RowKind::kCounted && row.line != 0) {
    text += "line " + std::to_string(row.line) + " of " + ShowHost(row.list, utf8) + ": ";
    text += row.before.empty() ? std::string("no counter") : ShowHost(row.before, utf8);
    text += " " + std::string(Arrow(utf8)) + " " + ShowHost(row.after, utf8);
  } else {
    if (!row.list.empty()) text += ShowHost(row.list, utf8) + ": ";
    text += row.reason;
  }
  // The line end must stay the last character: the caller strips exactly one when it repeats an
  // owed row as a message.
  return text + "\n";
}

std::string RowTsv(const Row& row, bool utf8) {
  std::string text(Field(row.kind));
  for (const std::string* field : {&row.path, &row.address, &row.list}) {
    text += "\t" + ShowHost(*field, utf8);
  }
  text += "\t" + (row.line == 0 ? std::string() : std::to_string(row.line));
  text += "\t" + ShowHost(row.before, utf8) + "\t" + ShowHost(row.after, utf8);
  text += "\t" + row.reason + "\n";
  return text;
}

std::string SummaryText(const Totals& t, bool dryRun) {
  if (dryRun) {
    return std::to_string(t.counted) + " would count, " + std::to_string(t.owed) +
           " would be owed, " + std::to_string(t.notCounted) + " would not; nothing changed\n";
  }
  return std::to_string(t.counted) + " counted, " + std::to_string(t.owed) + " owed, " +
         std::to_string(t.notCounted) + " not counted\n";
}

std::string SummaryTsv(const Totals& t) {
  return "summary\t" + std::to_string(t.counted) + "\t" + std::to_string(t.owed) + "\t" +
         std::to_string(t.notCounted) + "\n";
}
