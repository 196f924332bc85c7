/*
 * Checks ParseLogLine against a table of log lines, each with the verdict it must give and, where
 * it parses, the level, process id and message to expect. The marks !, ?, +, - and a blank give
 * the levels 0 to 4 in that order.
 */
#include "binkd/logline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every line the reading meets: binkd's of each mark, process ids of every
// length on both sides of the 8 bytes read at once, and lines of other forms.
TEST(BinkdLogLine, TakesMarkProcessIdAndMessage) {
  struct Case {
    std::string line;
    bool parsed;
    int level;
    uint64_t pid;
    std::string message;
  };
  // A process id of ten digits is taken and one of eleven refused. The blank after the bracket is
  // required: "[1] " gives an empty message, "[1]" does not parse. The characters / and : stand
  // directly before 0 and after 9 in ASCII, and \xb1 is the digit 1 with its high bit set.
  const Case cases[] = {
      {"+ 25 Dec 19:18:57 [28801] incoming session with 127.0.0.1", true, 2, 28801,
       "incoming session with 127.0.0.1"},
      {"  25 Dec 19:18:57 [7] rc=0", true, 4, 7, "rc=0"},
      {"! 25 Dec 19:19:07 [28794] got signal #15.", true, 0, 28794, "got signal #15."},
      {"? 25 Dec 19:19:03 [4194304] recv: x", true, 1, 4194304, "recv: x"},
      {"- 25 Dec 19:18:57 [12345678] x", true, 3, 12345678, "x"},
      {"- 25 Dec 19:18:57 [123456789] x", true, 3, 123456789, "x"},
      {"- 25 Dec 19:18:57 [1234567890] x", true, 3, 1234567890, "x"},
      {"- 25 Dec 19:18:57 [12345678901] x", false, 0, 0, ""},
      {"- 25 Dec 19:18:57 [1] ", true, 3, 1, ""},
      {"- 25 Dec 19:18:57 [1]", false, 0, 0, ""},
      {"- 25 Dec 19:18:57 [] x", false, 0, 0, ""},
      {"- 25 Dec 19:18:57 [12a4] xxxxxxxx", false, 0, 0, ""},
      {"- 25 Dec 19:18:57 [12\xb1] xxxxxxxx", false, 0, 0, ""},
      {"- 25 Dec 19:18:57 [9:] xxxxxxxx", false, 0, 0, ""},
      {"- 25 Dec 19:18:57 [9/] xxxxxxxx", false, 0, 0, ""},
      {"* 25 Dec 19:18:57 [9] x", false, 0, 0, ""},
      {"+25 Dec 19:18:57 [9] x", false, 0, 0, ""},
      {"", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    LogLine line;
    ASSERT_EQ(ParseLogLine(c.line, line), c.parsed) << c.line;
    // A refused line has nothing more to compare; the zeros in its row are fillers.
    if (!c.parsed) continue;
    EXPECT_EQ(line.level, c.level) << c.line;
    EXPECT_EQ(line.pid, c.pid) << c.line;
    EXPECT_EQ(line.message, c.message) << c.line;
  }
}

}  // namespace
