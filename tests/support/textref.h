// The text-line reading rules written out plainly: the reference the fuzz
// targets and the agreement test hold the program's reader and list copy to.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct RefLine {
  std::string text;        // without its line end, LFs inside kept
  bool endedByCr = false;  // false: the end of the stream ended it
};

// The stream: everything before the first Ctrl-Z, NULs dropped.
inline std::string RefStream(std::string_view bytes) {
  std::string stream(bytes.substr(0, bytes.find('\x1a')));
  stream.erase(std::remove(stream.begin(), stream.end(), '\0'), stream.end());
  return stream;
}

// A CR ends a line and takes a LF right after it along; other LFs are part of
// the line, and so is a CR directly after such a LF.
inline std::vector<RefLine> RefLines(std::string_view bytes) {
  const std::string s = RefStream(bytes);
  std::vector<RefLine> lines;
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    while (i < s.size() && !(s[i] == '\r' && !(i > start && s[i - 1] == '\n'))) ++i;
    RefLine line{s.substr(start, i - start), i < s.size()};
    if (line.endedByCr && ++i < s.size() && s[i] == '\n') ++i;
    lines.push_back(std::move(line));
  }
  return lines;
}

// The lines of the reading rules split at every LF inside them: the
// (sub-)lines of a list, as the list copy and the companions take them.
inline std::vector<std::string> RefSubLines(std::string_view bytes) {
  std::vector<std::string> subLines;
  for (const RefLine& line : RefLines(bytes)) {
    size_t start = 0;
    for (;;) {
      const size_t lf = line.text.find('\n', start);
      subLines.push_back(line.text.substr(start, lf - start));
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
  }
  return subLines;
}
