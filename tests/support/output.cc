#include "tests/support/output.h"

#include <regex>

#include "driver/screens.h"

std::string SignOnBox() {
  std::string out;
  for (int row = 1; row <= 7; ++row) out += BoxLine(row) + "\r\n";
  return out + "\r\n";
}

std::string UsageScreen() {
  std::string out;
  for (int line = 1; line <= 12; ++line) out += UsageLine(line) + "\r\n";
  return out;
}

std::string NotFoundLine(const std::string& logName) {
  return "\r\nERROR: logfile " + logName + " not found! ...\r\n";
}

std::string Echo(const std::string& sentPath, LogLayout layout) {
  return (layout == LogLayout::k199 ? "FrontDoor 1.99  " : "FrontDoor 1.99b ") + sentPath + "\r\n";
}

std::string ReportLine(const std::string& message, const std::string& address) {
  return message + " in line 0 of module TALLYMAN at address " + address;
}

std::string Report(const std::string& message, const std::string& address) {
  return "\r\n" + ReportLine(message, address) + "\r\n";
}

std::string ProbeReport(const std::string& message, const std::string& address) {
  return "\r\n" + message + " in module EXIST    at address " + address + "\r\n";
}

std::string MaskAddresses(const std::string& text) {
  static const std::regex address(" at address [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(text, address, " at address ####:####");
}
