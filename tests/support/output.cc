/*
 * Builds the texts a run is expected to print from two fixed tables, the box rows and the usage
 * lines, and from small formatters for the echo, error and report lines. The row and line
 * functions return bare text, and the whole-screen functions add the CR LF ends. MaskAddresses
 * works on the other side of a comparison: it turns real addresses in a run's output into the mask
 * that the report functions use by default.
 */
#include "tests/support/output.h"

#include <array>
#include <regex>
#include <string_view>

namespace {

// The sign-on box in code page 437: a blank, the border, 68 columns inside,
// the border, a blank. Double lines: 0xC9 0xCD 0xBB above, 0xBA at the sides,
// 0xC8 0xCD 0xBC below.
const std::string kRule(68, '\xCD');
// Parentheses matter here: braces would make a string of two characters. The constants are
// initialized in the order they stand, so the rule and this row must come before the table that
// copies them.
const std::string kEmptyRow = " \xBA" + std::string(68, ' ') + "\xBA ";
const std::array<std::string, 7> kBoxRows = {
    " \xC9" + kRule + "\xBB ",
    kEmptyRow,
    " \xBA      TALLYMAN Downloadtallier Version 1.06. Adapts FILES.BBS       \xBA ",
    kEmptyRow,
    " \xBA   Linux edition: counts the files FrontDoor sends on request.      \xBA ",
    kEmptyRow,
    " \xC8" + kRule + "\xBC ",
};

constexpr std::array<std::string_view, 12> kUsageLines = {
    "TALLYMAN Updates your FILES.BBS-counter with all Requested files too.",
    "",
    "Usage: TALLYMAN d:\\path\\logfile.ext",
    "",
    "       This version of TALLYMAN has been written for use on OPUS-Style",
    "       FILES.BBS and the logfile from the FrontDoor-mailer.",
    "",
    "       A version for other mailers and/or FILES.BBS structures will",
    "       be released in the near future. So stay tuned ...",
    "",
    "       On Linux, drive X: is the directory named by TALLYMAN_DRIVE_X.",
    "       Run it after every mail session, with the mailer's log closed.",
};

}  // namespace

// Rows count from 1. Row 0 or 8 makes at() throw std::out_of_range, since 0 - 1 turns into a huge
// index.
std::string SignOnBoxRow(int row) { return kBoxRows.at(static_cast<size_t>(row - 1)); }

std::string UsageScreenLine(int line) {
  return std::string(kUsageLines.at(static_cast<size_t>(line - 1)));
}

std::string SignOnBox() {
  std::string out;
  for (int row = 1; row <= 7; ++row) out += SignOnBoxRow(row) + "\r\n";
  return out + "\r\n";
}

std::string UsageScreen() {
  std::string out;
  for (int line = 1; line <= 12; ++line) out += UsageScreenLine(line) + "\r\n";
  return out;
}

std::string NotFoundLine(const std::string& logName) {
  return "\r\nERROR: logfile " + logName + " not found! ...\r\n";
}

std::string Echo(const std::string& sentPath, LogLayout layout) {
  // Both prefixes are 16 characters wide, so the path starts in the same column for either layout.
  return (layout == LogLayout::k199 ? "FrontDoor 1.99  " : "FrontDoor 1.99b ") + sentPath + "\r\n";
}

std::string ReportLine(const std::string& message, const std::string& address) {
  return message + " in line 0 of module TALLYMAN at address " + address;
}

std::string Report(const std::string& message, const std::string& address) {
  return "\r\n" + ReportLine(message, address) + "\r\n";
}

std::string ProbeReport(const std::string& message, const std::string& address) {
  // This report has no line number, and the module name is padded to eight characters, the length
  // of TALLYMAN.
  return "\r\n" + message + " in module EXIST    at address " + address + "\r\n";
}

std::string MaskAddresses(const std::string& text) {
  // Only upper-case hex in two groups of four matches, so text already masked passes through
  // unchanged.
  static const std::regex address(" at address [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(text, address, " at address ####:####");
}
