#include "dosfs/dospath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fail/errors.h"
#include "tests/support/temp_dir.h"

namespace {

// Drive C is a scratch directory holding the lower-case tree fd/fd.log.
class DosPathTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.path().empty());
    ASSERT_EQ(mkdir((root / "fd").c_str(), 0755), 0);
    WriteFileBytes(root / "fd/fd.log", "log");
    setenv("TALLYMAN_DRIVE_C", root.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("TALLYMAN_DRIVE_C"); }

  TempDir root;
};

// A drive is an ASCII letter and ":"; the characters beside the letters, a
// digit or a byte past ASCII before it, make a host path.
TEST(OnDrive, IsALetterAndAColon) {
  const struct {
    const char* path;
    bool onDrive;
  } cases[] = {
      {"C:\\FD\\FD.LOG", true},
      {"c:fd.log", true},
      {"Z:", true},
      {"a:", true},
      {"C", false},
      {":C", false},
      {"1:\\X", false},
      {"@:", false},
      {"[:", false},
      {"`:", false},
      {"{:", false},
      {"\xC7:", false},
      {"\\FD\\FD.LOG", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OnDrive(c.path), c.onDrive) << c.path;
}

TEST_F(DosPathTest, DrivePathFindsTheLowerCaseHostTree) {
  for (const char* path :
       {"C:\\FD\\FD.LOG", "c:/fd/FD.LOG", "C:FD\\FD.LOG", "C:\\\\FD\\\\FD.LOG"}) {
    HostEntry entry = FindDosPath(path);
    EXPECT_EQ(entry.error, 0) << path;
    EXPECT_TRUE(entry.found) << path;
    EXPECT_EQ(entry.dir, root / "fd") << path;
    EXPECT_EQ(entry.name, "fd.log") << path;
    EXPECT_EQ(entry.Path(), root / "fd/fd.log") << path;
  }
}

TEST_F(DosPathTest, DriveRootWithTrailingSlashJoinsOnce) {
  setenv("TALLYMAN_DRIVE_C", (root.path() + "/").c_str(), 1);
  EXPECT_EQ(FindDosPath("C:\\FD\\FD.LOG").Path(), root / "fd/fd.log");
}

TEST_F(DosPathTest, UnmappedDriveIsPathNotFound) {
  unsetenv("TALLYMAN_DRIVE_Q");
  EXPECT_EQ(FindDosPath("Q:\\FD\\FD.LOG").error, kPathNotFound);
  setenv("TALLYMAN_DRIVE_Q", "", 1);
  EXPECT_EQ(FindDosPath("Q:FD.LOG").error, kPathNotFound);
  unsetenv("TALLYMAN_DRIVE_Q");
  setenv("TALLYMAN_DRIVE_C", (root / "gone").c_str(), 1);
  EXPECT_EQ(FindDosPath("C:\\FD.LOG").error, kPathNotFound);
}

TEST_F(DosPathTest, MissingFileIsFoundFalseInAnExistingDirectory) {
  HostEntry entry = FindDosPath("C:\\FD\\FILES.BBS");
  EXPECT_EQ(entry.error, 0);
  EXPECT_FALSE(entry.found);
  EXPECT_EQ(entry.name, "FILES.BBS");
  EXPECT_EQ(entry.Path(), root / "fd/FILES.BBS");
}

TEST_F(DosPathTest, MissingOrNonDirectoryIntermediateIsPathNotFound) {
  EXPECT_EQ(FindDosPath("C:\\NOPE\\FILES.BBS").error, kPathNotFound);
  EXPECT_EQ(FindDosPath("C:\\FD\\FD.LOG\\FILES.BBS").error, kPathNotFound);
  EXPECT_EQ(FindDosPath("C:\\FD\\FD.LOG\\").error, kPathNotFound);
}

TEST_F(DosPathTest, CaseFolding) {
  ASSERT_EQ(mkdir((root / "area").c_str(), 0755), 0);
  WriteFileBytes(root / "area/files.bbs", "");
  WriteFileBytes(root / "area/Files.bbs", "");
  WriteFileBytes(root / "area/FILES.BBS", "");
  WriteFileBytes(root / "area/\x84pfel.txt", "");
  struct Case {
    const char* dosPath;
    const char* hostName;  // nullptr: not found
  };
  const Case cases[] = {
      {"C:\\AREA\\files.bbs", "files.bbs"},  // as written comes first
      {"C:\\AREA\\Files.bbs", "Files.bbs"},
      {"C:\\AREA\\fILES.BBs", "FILES.BBS"},  // of several, the first in byte order
      {"C:\\AREA\\\x84PFEL.TXT", "\x84pfel.txt"},
      {"C:\\AREA\\\x8ePFEL.TXT", nullptr},  // bytes 128-255 compare exactly
  };
  for (const Case& c : cases) {
    HostEntry entry = FindDosPath(c.dosPath);
    EXPECT_EQ(entry.error, 0) << c.dosPath;
    EXPECT_EQ(entry.found, c.hostName != nullptr) << c.dosPath;
    if (c.hostName != nullptr) {
      EXPECT_EQ(entry.name, c.hostName) << c.dosPath;
    }
  }
}

TEST_F(DosPathTest, IntermediateDirectoriesAreFoundWithoutRegardToCase) {
  ASSERT_EQ(mkdir((root / "fd/Sub").c_str(), 0755), 0);
  WriteFileBytes(root / "fd/Sub/x.txt", "");
  HostEntry entry = FindDosPath("C:\\FD\\SUB\\X.TXT");
  EXPECT_TRUE(entry.found);
  EXPECT_EQ(entry.Path(), root / "fd/Sub/x.txt");
}

// Directories that stand as written are found in one look; the answers are
// those of the lookup a component at a time, links and files among them.
TEST_F(DosPathTest, DirectoriesAsWrittenLeadWhereTheLookupOfEachWould) {
  ASSERT_EQ(mkdir((root / "fd/Sub").c_str(), 0755), 0);
  WriteFileBytes(root / "fd/Sub/x.txt", "");
  ASSERT_EQ(symlink("Sub", (root / "fd/link").c_str()), 0);
  ASSERT_EQ(symlink("gone", (root / "fd/dangling").c_str()), 0);
  ASSERT_EQ(mkdir((root / "SUB").c_str(), 0755), 0);
  struct Case {
    const char* dosPath;
    ErrorNumber error;
    const char* hostPath;  // relative to the drive; unused on an error
  };
  const Case cases[] = {
      {"C:\\fd\\Sub\\x.txt", kNoError, "fd/Sub/x.txt"},
      {"C:\\fd\\SUB\\x.txt", kNoError, "fd/Sub/x.txt"},  // the last directory by case
      {"C:\\SUB\\x.txt", kNoError, "SUB/x.txt"},         // as written, though fd holds no SUB
      {"C:\\fd\\link\\X.TXT", kNoError, "fd/link/x.txt"},
      {"C:\\fd\\dangling\\X.TXT", kPathNotFound, ""},
      {"C:\\fd\\nope\\X.TXT", kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    HostEntry entry = FindDosPath(c.dosPath);
    EXPECT_EQ(entry.error, c.error) << c.dosPath;
    if (c.error == kNoError) {
      EXPECT_EQ(entry.Path(), root / c.hostPath) << c.dosPath;
    }
  }
}

// A path on a drive goes through a link only while the link stays inside the
// drive's directory; a link that leads out makes it lead nowhere, whether its
// directories stand as written or are found one by one in another case, and
// names the link. The same links on a host path are followed.
TEST_F(DosPathTest, APathOnADriveNeverLeavesTheDrivesDirectory) {
  TempDir outside;
  ASSERT_EQ(mkdir((outside / "area").c_str(), 0755), 0);
  WriteFileBytes(outside / "area/x.txt", "");
  ASSERT_EQ(mkdir((root / "fd/Sub").c_str(), 0755), 0);
  WriteFileBytes(root / "fd/Sub/x.txt", "");
  ASSERT_EQ(symlink("Sub", (root / "fd/in").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (root / "fd/out").c_str()), 0);
  ASSERT_EQ(symlink(("../../" + outside.path().substr(outside.path().rfind('/') + 1)).c_str(),
                    (root / "fd/climbs").c_str()),
            0);
  struct Case {
    const char* dosPath;
    const char* linkOut;  // below the drive; nullptr when the path leads where it says
  };
  const Case cases[] = {
      {"C:\\fd\\in\\X.TXT", nullptr},          // a link inside, as written
      {"C:\\FD\\IN\\X.TXT", nullptr},          // and found in another case
      {"C:\\fd\\out\\X.TXT", "fd/out"},        // an absolute link out
      {"C:\\FD\\OUT\\X.TXT", "fd/out"},        // found in another case
      {"C:\\fd\\out\\area\\X.TXT", "fd/out"},  // with a directory beyond it
      {"C:\\FD\\OUT\\AREA\\X.TXT", "fd/out"},
      {"C:\\fd\\climbs\\X.TXT", "fd/climbs"},  // a relative link that climbs out
      {"C:\\FD\\OUT\\", "fd/out"},             // the directory itself
  };
  for (const Case& c : cases) {
    for (bool forProbe : {false, true}) {
      HostEntry where = FindDosDirectory(c.dosPath, forProbe);
      EXPECT_EQ(where.error, c.linkOut ? kPathNotFound : kNoError) << c.dosPath;
      EXPECT_EQ(where.linkOut, c.linkOut ? root / c.linkOut : "") << c.dosPath;
    }
    HostEntry entry = FindDosPath(c.dosPath);
    EXPECT_EQ(entry.found, c.linkOut == nullptr) << c.dosPath;
    EXPECT_EQ(entry.linkOut, c.linkOut ? root / c.linkOut : "") << c.dosPath;
  }
  HostEntry host = FindDosPath(root / "FD/OUT/AREA/X.TXT");
  EXPECT_TRUE(host.found);
  EXPECT_EQ(host.Path(), root / "fd/out/area/x.txt");
}

TEST_F(DosPathTest, DotsResolveInTheTextAndNeverLeaveTheDrive) {
  EXPECT_EQ(FindDosPath("C:\\FD\\.\\..\\FD\\FD.LOG").Path(), root / "fd/fd.log");
  EXPECT_EQ(FindDosPath("C:\\NOPE\\..\\FD\\FD.LOG").Path(), root / "fd/fd.log");
  for (const char* path :
       {"C:\\..\\FD.LOG", "C:..\\FD.LOG", "C:\\FD\\..\\..\\FD.LOG", "C:\\FD\\..\\..\\", "C:\\.."}) {
    EXPECT_EQ(FindDosPath(path).error, kBadFileName) << path;
  }
  EXPECT_EQ(FindDosPath("/../etc/passwd").error, kBadFileName);
}

// The probe's path form checks no name rules, so a NUL reaches the lookup; a
// host name never holds one. "..\0" was once looked up as ".." and led out of
// the drive.
TEST_F(DosPathTest, ANameHoldingANulNamesNothing) {
  using namespace std::string_literals;
  EXPECT_EQ(FindDosDirectory("c:..\0/"s, true).error, kPathNotFound);
  EXPECT_EQ(FindDosDirectory("C:\\FD\\.\0\\FD.LOG"s, true).error, kPathNotFound);
  std::string hostName;
  EXPECT_EQ(FindEntryName({.path = root / "fd"}, "fd.log\0junk"s, hostName), kNoSuchEntry);
}

TEST_F(DosPathTest, LastComponentDotOrSeparatorNamesTheDirectory) {
  for (const char* path : {"C:\\FD\\", "C:\\FD\\.", "C:\\FD\\SUB\\..", "C:FD/"}) {
    HostEntry entry = FindDosPath(path);
    EXPECT_EQ(entry.error, 0) << path;
    EXPECT_FALSE(entry.found) << path;
    EXPECT_EQ(entry.name, "") << path;
    EXPECT_EQ(entry.Path(), root / "fd") << path;
  }
  EXPECT_EQ(FindDosPath("C:").Path(), root.path());
}

TEST_F(DosPathTest, NameRulesOfWholePaths) {
  EXPECT_EQ(FindDosPath("").error, kBadFileName);
  EXPECT_EQ(FindDosPath("C:\\FD\\*.LOG").error, kBadFileName);
  EXPECT_EQ(FindDosPath("C:\\F?\\FD.LOG").error, kBadFileName);
  EXPECT_EQ(FindDosPath("C:\\FD\\FD.LOG.1").error, kBadFileName);
  EXPECT_EQ(FindDosPath("C:\\FD:\\FD.LOG").error, kBadFileName);
  EXPECT_EQ(FindDosPath(root.path() + "/a:b").error, kBadFileName);
  EXPECT_EQ(FindDosPath(root.path() + "/a+b").error, kBadFileName);
  // The full path on a drive may have 129 characters, "C:\" included.
  EXPECT_EQ(FindDosPath("C:\\" + std::string(126, 'A')).error, 0);
  EXPECT_EQ(FindDosPath("C:\\" + std::string(127, 'A')).error, kBadFileName);
  EXPECT_EQ(FindDosPath("C:" + std::string(127, 'A')).error, kBadFileName);  // in full C:\AAA...
  EXPECT_EQ(FindDosPath("C:\\FD\\..\\" + std::string(126, 'A')).error, 0);
}

TEST_F(DosPathTest, HostPathsKeepLinuxNames) {
  const std::string dir = root / "var/log/fd";
  ASSERT_EQ(mkdir((root / "var").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root / "var/log").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteFileBytes(dir + "/fd.log.1", "");
  HostEntry entry = FindDosPath(dir + "/FD.LOG.1");
  EXPECT_EQ(entry.error, 0);
  EXPECT_TRUE(entry.found);
  EXPECT_EQ(entry.Path(), dir + "/fd.log.1");

  // A long host path is fine too.
  EXPECT_EQ(FindDosPath(dir + "/" + std::string(200, 'x')).error, 0);
}

TEST_F(DosPathTest, RelativeHostPathsStartAtTheWorkingDirectory) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((root / "fd").c_str()), 0);
  HostEntry here = FindDosPath("FD.LOG");
  HostEntry up = FindDosPath("..\\FD\\FD.LOG");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(here.found);
  EXPECT_EQ(here.Path(), "./fd.log");
  EXPECT_TRUE(up.found);
  EXPECT_EQ(up.Path(), "./../fd/fd.log");
}

}  // namespace
