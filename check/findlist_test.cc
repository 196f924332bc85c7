#include "check/findlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "fail/errors.h"
#include "tests/support/temp_dir.h"

namespace {

class FindListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir / "files").c_str(), 0755);
    mkdir((dir / "files/util").c_str(), 0755);
    WriteFileBytes(dir / "files/util/files.bbs", "A.ZIP\r\n");
    mkdir((dir / "files/docs").c_str(), 0755);
    mkdir((dir / "files/bad+name").c_str(), 0755);
    WriteFileBytes(dir / "files/bad+name/FILES.BBS", "A.ZIP\r\n");
    setenv("TALLYMAN_DRIVE_C", dir.path().c_str(), 1);
    unsetenv("TALLYMAN_DRIVE_D");
  }
  void TearDown() override { unsetenv("TALLYMAN_DRIVE_C"); }
  TempDir dir;
};

TEST_F(FindListTest, TellsWhereTheListIsOrWhyThereIsNone) {
  ListFinding found = FindList("C:\\FILES\\UTIL\\");
  EXPECT_EQ(found.place, ListPlace::kFound);
  EXPECT_EQ(found.host, dir / "files/util/files.bbs");

  ListFinding drive = FindList("D:\\FILES\\");
  EXPECT_EQ(drive.place, ListPlace::kUnmappedDrive);
  EXPECT_EQ(drive.variable, "TALLYMAN_DRIVE_D");

  ListFinding noList = FindList("C:\\FILES\\DOCS\\");
  EXPECT_EQ(noList.place, ListPlace::kNoList);
  EXPECT_EQ(noList.host, dir / "files/docs");

  ListFinding noDirectory = FindList("C:\\FILES\\GAMES\\OLD\\");
  EXPECT_EQ(noDirectory.place, ListPlace::kNoDirectory);
  EXPECT_EQ(noDirectory.host, dir / "files");

  // The probe finds the list, the rename's look-up refuses the name.
  ListFinding badName = FindList("C:\\FILES\\BAD+NAME\\");
  EXPECT_EQ(badName.place, ListPlace::kBadPath);
  EXPECT_EQ(badName.dosError, kBadFileName);
}

}  // namespace
