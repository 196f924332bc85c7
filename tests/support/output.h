// What tallyman prints, for the tests to hold a run's output against: the
// sign-on box, the usage screen and its error line, the echo line of a
// request and the fatal report, each with its CR LF line ends.
//
//   EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo("C:\\FILES\\A.ZIP") +
//                                         Report("Device I/O error"));
#pragma once

#include <string>

#include "tests/support/log_lines.h"

std::string SignOnBox();    // the seven box lines and the empty line
std::string UsageScreen();  // the twelve usage lines

// Box row 1 to 7 in code page 437, and usage line 1 to 12, without line ends.
std::string SignOnBoxRow(int row);
std::string UsageScreenLine(int line);

// The error line under the usage screen, after its empty line.
std::string NotFoundLine(const std::string& logName);

// The echo line of a request read from a log of this layout.
std::string Echo(const std::string& sentPath, LogLayout layout = LogLayout::k199b);

// The line of a fatal report in the main module, and the report as printed:
// an empty line, then that line. `address` is the location value, masked
// unless a test gives it.
std::string ReportLine(const std::string& message, const std::string& address = "####:####");
std::string Report(const std::string& message, const std::string& address = "####:####");
// The same for a report of the probe's module.
std::string ProbeReport(const std::string& message, const std::string& address = "####:####");

// The text with the value of every " at address HHHH:HHHH" masked as "####:####".
std::string MaskAddresses(const std::string& text);
