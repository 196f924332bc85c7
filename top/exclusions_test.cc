/*
 * Writes a small exclusion file, reads it back, and checks both the patterns kept and the names
 * they match.
 */
#include "top/exclusions.h"

#include <gtest/gtest.h>

#include "fail/errors.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Exclusions, NamesAndPatternsOneALine) {
  TempDir dir;
  WriteFileBytes(dir / "exclude",
                 "; never in a bulletin\r\n  *.GIF \r\n\r\nreadme.*\nFILES.BBS\r\n\tNEW?.ZIP\r\n");
  std::vector<std::string> patterns;
  ASSERT_EQ(ReadExclusions(dir / "exclude", patterns), 0);
  EXPECT_EQ(patterns, (std::vector<std::string>{"*.GIF", "readme.*", "FILES.BBS", "NEW?.ZIP"}));
  // "README" matches readme.* with no extension at all, and "NEW.ZIP" matches NEW?.ZIP because the
  // "?" may stand for no character at the end of the base name.
  for (const char* name :
       {"LOGO.GIF", "logo.gif", "README.TXT", "README", "files.bbs", "NEW1.ZIP", "NEW.ZIP"}) {
    EXPECT_TRUE(IsExcluded(patterns, name)) << name;
  }
  for (const char* name : {"LOGO.GIFF", "READ.ME", "NEW12.ZIP", "PKZ204G.EXE"}) {
    EXPECT_FALSE(IsExcluded(patterns, name)) << name;
  }
  std::vector<std::string> none;
  EXPECT_EQ(ReadExclusions(dir / "missing", none), kFileNotFound);
}

}  // namespace
