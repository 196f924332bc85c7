/*
 * Runs SPLITPATH over a table of paths and compares both parts with handwritten results, naming
 * the path on a mismatch.
 */
#include "scan/splitpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
  // The file name comes before the directory part, the reverse of SPLITPATH's parameters.
  std::string sentPath, fileName, directoryPart;
};

TEST(SplitPath, WorkedCases) {
  // "A:B:C.ZIP" is cut at its first colon, but in "C:\DIR\X:Y.ZIP" the last backslash decides and
  // the colon stays in the name.
  const std::vector<SplitCase> cases = {
      {"C:\\FILES\\UTIL\\PKZ110.EXE", "PKZ110.EXE", "C:\\FILES\\UTIL\\"},
      {"\\UPLOADS\\GAME.ARJ", "GAME.ARJ", "\\UPLOADS\\"},
      {"\\NAME.ZIP", "NAME.ZIP", "\\"},
      {"SUB\\NAME.ZIP", "NAME.ZIP", "SUB\\"},
      {"C:NAME.ZIP", "NAME.ZIP", "C:\\"},
      {"A:B:C.ZIP", "B:C.ZIP", "A:\\"},
      {"NAME.ZIP", "NAME.ZIP", "\\"},
      {"C:\\FILES\\", "", "C:\\FILES\\"},
      {"C:", "", "C:\\"},
      {"", "", "\\"},
      {"\\", "", "\\"},
      {"C:\\DIR\\X:Y.ZIP", "X:Y.ZIP", "C:\\DIR\\"},
      {"C:\\DIR\\A.ZIP  ", "A.ZIP  ", "C:\\DIR\\"},
  };
  for (const auto& c : cases) {
    std::string directoryPart, fileName;
    SPLITPATH(c.sentPath, directoryPart, fileName);
    EXPECT_EQ(fileName, c.fileName) << c.sentPath;
    EXPECT_EQ(directoryPart, c.directoryPart) << c.sentPath;
  }
}

}  // namespace
