// The lines tallyman-binkd prints: one per count, per owed count and per
// request that was not counted, with its reason, and the summary.
#pragma once

#include <cstddef>
#include <string>

enum class RowKind { kCounted, kOwed, kNotCounted };

struct Row {
  RowKind kind = RowKind::kCounted;
  // The file sent: a download's beneath its area or binkd's directory as
  // they were named, a request that was not sent or was sent again as the
  // log holds it.
  std::string path;
  std::string address;  // the remote's
  std::string list;     // the list, when one was found
  size_t line = 0;      // the list line counted
  std::string before;   // with kCounted: the counter field before ("" for none) and after
  std::string after;
  std::string reason;
};

struct Totals {
  size_t counted = 0;
  size_t owed = 0;
  size_t notCounted = 0;
};

// "PATH  ADDRESS  counted: line N of LIST: [7] -> [8]", or in a dry run
// "would count", "would be owed", "would not count", as tallyman-check says it.
std::string RowText(const Row& row, bool dryRun, bool utf8);

// Tab-separated: kind (count, owed, no-count), path, address, list, line,
// before, after, reason.
std::string RowTsv(const Row& row, bool utf8);

std::string SummaryText(const Totals& totals, bool dryRun);
std::string SummaryTsv(const Totals& totals);
