// The fit rule of the echo line "FrontDoor 1.99b PATH": the path goes on the
// label's line when it fits in the columns left, else on a line of its own.
// One table for tallyman's output to a file and on the screen.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct EchoLineCase {
  int pathLength;
  std::vector<std::string> lines;  // as written to a file, each ended there by CR LF
  // On the screen, trailing blanks left out: a path longer than a row runs
  // on into the next, and one that fills a row takes no row more.
  std::vector<std::string> rows;
};

inline void PrintTo(const EchoLineCase& c, std::ostream* out) {
  *out << "path of " << c.pathLength;
}

// The sent path of a case: "C:\DDD...\A.ZIP".
inline std::string EchoPath(int length) {
  return "C:\\" + std::string(static_cast<size_t>(length - 9), 'D') + "\\A.ZIP";
}

inline const std::vector<EchoLineCase>& EchoLineCases() {
  static const std::vector<EchoLineCase> cases = [] {
    const std::string label = "FrontDoor 1.99b ";
    auto p = EchoPath;
    return std::vector<EchoLineCase>{
        // 16 columns of label and 64 of path end in column 80.
        {64, {label + p(64)}, {label + p(64)}},
        {65, {label, p(65)}, {"FrontDoor 1.99b", p(65)}},
        {80, {label, p(80)}, {"FrontDoor 1.99b", p(80)}},
        {112, {label, p(112)}, {"FrontDoor 1.99b", p(112).substr(0, 80), p(112).substr(80)}},
    };
  }();
  return cases;
}
