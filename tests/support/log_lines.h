// FrontDoor's log lines for the tests: the line the mailer writes when it
// sends a file, in either of its layouts, and a whole log of such lines.
//
//   SentLine("C:\\FILES\\A.ZIP")                   // "* 14:03:12  Sent C:\FILES\A.ZIP"
//   SentLine("C:\\FILES\\A.ZIP", LogLayout::k199)  // "* 12 Jan 14:03:12  Sent C:\FILES\A.ZIP"
//   board.Put("FD/FD.LOG", LogOf({"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"}));
#pragma once

#include <string>
#include <string_view>
#include <vector>

// FrontDoor 1.99 puts the date before the time ("SENT " in column 20); 1.99b
// writes the time alone ("SENT " in column 13).
enum class LogLayout { k199, k199b };

// The line, without its line end, that tells `path` was sent; `keyword` as
// the mailer spelled it.
inline std::string SentLine(std::string_view path, LogLayout layout = LogLayout::k199b,
                            std::string_view keyword = "Sent") {
  std::string line = layout == LogLayout::k199 ? "* 12 Jan 14:03:12  " : "* 14:03:12  ";
  line += keyword;
  line += ' ';
  line += path;
  return line;
}

// A log of one sent line for each of `sentPaths`, each ended by CR LF.
inline std::string LogOf(const std::vector<std::string>& sentPaths,
                         LogLayout layout = LogLayout::k199b) {
  std::string log;
  for (const std::string& path : sentPaths) log += SentLine(path, layout) + "\r\n";
  return log;
}
