#include "dosfs/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> FoldedIn(const std::string& path, std::string_view name) {
  std::vector<std::string> names;
  EXPECT_EQ(FoldedNames({.path = path}, name, names), 0) << path;
  return names;
}

// A directory nobody holds is read anew at every ask, however soon after a
// change: its times are never trusted. Every case of the name comes, in byte order.
TEST(FoldedNames, AreThoseOfTheDirectoryAsItIsNow) {
  TempDir root;
  const std::string dir = root / "area";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteFileBytes(dir + "/files.bbs", "");
  WriteFileBytes(dir + "/A.ZIP", "");
  EXPECT_EQ(FoldedIn(dir, "FILES.BBS"), (std::vector<std::string>{"files.bbs"}));
  WriteFileBytes(dir + "/Files.Bbs", "");  // within the same second as the reading
  WriteFileBytes(dir + "/FILES.BBS.OLD", "");
  EXPECT_EQ(FoldedIn(dir, "FILES.BBS"), (std::vector<std::string>{"Files.Bbs", "files.bbs"}));
  ASSERT_EQ(unlink((dir + "/files.bbs").c_str()), 0);
  EXPECT_EQ(FoldedIn(dir, "files.bbs"), (std::vector<std::string>{"Files.Bbs"}));
  EXPECT_EQ(FoldedIn(dir, "FILES.$$$"), std::vector<std::string>{});

  // Another directory put in the first one's place.
  const std::string other = root / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  ASSERT_EQ(rename(dir.c_str(), (root / "gone").c_str()), 0);
  ASSERT_EQ(rename(other.c_str(), dir.c_str()), 0);
  EXPECT_EQ(FoldedIn(dir, "FILES.BBS"), std::vector<std::string>{});
}

TEST(FoldedNames, AMissingDirectoryGivesItsError) {
  TempDir root;
  std::vector<std::string> names;
  EXPECT_EQ(FoldedNames({.path = root / "nope"}, "FILES.BBS", names), ENOENT);
}

}  // namespace
