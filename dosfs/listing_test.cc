#include "dosfs/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> NamesOf(const std::string& path) {
  const std::vector<std::string>* names = nullptr;
  EXPECT_EQ(DirectoryNames({.path = path}, names), 0) << path;
  std::vector<std::string> sorted = names ? *names : std::vector<std::string>{};
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// The names are kept for a directory left alone, and read anew once it
// changes, whether it changed long before the first reading or just now.
TEST(DirectoryNames, AreThoseOfTheDirectoryAsItIsNow) {
  TempDir root;
  const std::string dir = root / "area";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteFileBytes(dir + "/A.ZIP", "");
  EXPECT_EQ(NamesOf(dir), (std::vector<std::string>{"A.ZIP"}));
  WriteFileBytes(dir + "/B.ZIP", "");  // within the same second as the reading
  EXPECT_EQ(NamesOf(dir), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));

  sleep(3);  // long enough for the directory's times to count as settled
  EXPECT_EQ(NamesOf(dir), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(NamesOf(dir), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  ASSERT_EQ(unlink((dir + "/A.ZIP").c_str()), 0);
  WriteFileBytes(dir + "/C.ZIP", "");
  EXPECT_EQ(NamesOf(dir), (std::vector<std::string>{"B.ZIP", "C.ZIP"}));

  // Another directory in between, and one put in the first one's place.
  const std::string other = root / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  EXPECT_EQ(NamesOf(other), std::vector<std::string>{});
  ASSERT_EQ(rename(dir.c_str(), (root / "gone").c_str()), 0);
  ASSERT_EQ(rename(other.c_str(), dir.c_str()), 0);
  EXPECT_EQ(NamesOf(dir), std::vector<std::string>{});
}

TEST(DirectoryNames, AMissingDirectoryGivesItsError) {
  TempDir root;
  const std::vector<std::string>* names = nullptr;
  EXPECT_EQ(DirectoryNames({.path = root / "nope"}, names), ENOENT);
}

}  // namespace
