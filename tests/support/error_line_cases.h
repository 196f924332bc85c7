// The fit rule of the usage screen's error line, "ERROR: logfile NAME not
// found! ...": each of its three pieces goes on the line when it fits in
// what is left of the 80 columns, else on a line of its own. One table for
// every level that shows the line: the console layer writing to a file, and
// tallyman end to end on a file and on the screen.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct ErrorLineCase {
  int nameLength;
  // The line's lines as written to a file, each ended there by CR LF. Nothing
  // wraps in a file: after a name longer than a line the column is past 80.
  std::vector<std::string> lines;
  // Its rows on the screen, trailing blanks left out. A name longer than a
  // row runs on into the next, and the next piece fits after what is there.
  std::vector<std::string> rows;
};

inline void PrintTo(const ErrorLineCase& c, std::ostream* out) {
  *out << "log name of " << c.nameLength;
}

// The log name of a case: "/NNN...", a path that stays as it is in capitals.
inline std::string FitName(int length) {
  return "/" + std::string(static_cast<size_t>(length - 1), 'N');
}

inline const std::vector<ErrorLineCase>& ErrorLineCases() {
  static const std::vector<ErrorLineCase> cases = [] {
    const std::string head = "ERROR: logfile ", tail = " not found! ...";
    auto n = FitName;
    return std::vector<ErrorLineCase>{
        {5, {head + n(5) + tail}, {head + n(5) + tail}},
        // All three pieces fill the line; its line end takes no second row.
        {50, {head + n(50) + tail}, {head + n(50) + tail}},
        // 14 columns left after the name, one too few for the tail.
        {51, {head + n(51), tail}, {head + n(51), tail}},
        {60, {head + n(60), tail}, {head + n(60), tail}},
        // The name ends in column 80.
        {65, {head + n(65), tail}, {head + n(65), tail}},
        // The name begins a line of its own; there it leaves 14 columns.
        {66, {head, n(66), tail}, {"ERROR: logfile", n(66), tail}},
        {100,
         {head, n(100), tail},
         {"ERROR: logfile", n(100).substr(0, 80), n(100).substr(80) + tail}},
        // On the screen the tail just fits after the name's second row.
        {145,
         {head, n(145), tail},
         {"ERROR: logfile", n(145).substr(0, 80), n(145).substr(80) + tail}},
        {150,
         {head, n(150), tail},
         {"ERROR: logfile", n(150).substr(0, 80), n(150).substr(80), tail}},
    };
  }();
  return cases;
}
