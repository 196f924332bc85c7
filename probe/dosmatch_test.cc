#include "probe/dosmatch.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(MatchesDosName, NameAndExtensionApart) {
  const MatchCase cases[] = {
      {"FILES.BBS", "files.bbs", true},  // no pattern: equal but for case
      {"FILES.BBS", "FILES.BBS.1", false},
      {"FILES", "FILES.", false},
      {"*.LOG", "fd.log", true},
      {"*.LOG", "fd.log.1", false},  // the extension is after the last dot
      {"*.1", "fd.log.1", true},
      {"*.LOG", "fd.lo", false},
      {"*.*", "readme", true},
      {"*.*", ".profile", true},
      {"*", "readme", true},
      {"*", "fd.log", false},  // no dot: an empty extension
      {"FD.*", "fd", true},
      {"F*X.LOG", "fd.log", true},  // "*" takes the rest of its field
      {"?D.LOG", "fd.log", true},
      {"FD?.LOG", "fd.log", true},  // "?" matches nothing at the field's end
      {"FD??.L??", "fd.l", true},
      {"F?D.LOG", "fd.log", false},  // but not in the middle
      {"?.LOG", "fd.log", false},
      {"FD.LO?", "fd.log", true},
      {"FD.LO?", "fd.logs", false},
      {"\x84*.TXT", "\x84pfel.txt", true},
      {"\x8e*.TXT", "\x84pfel.txt", false},  // bytes 128-255 compare exactly
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchesDosName(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

}  // namespace
