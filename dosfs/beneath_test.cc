#include "dosfs/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// The errno an open of `place` gives, 0 when it opens.
int OpenError(HostPlace place, int flags) {
  const int fd = OpenPlace(place, flags);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// A drive whose area holds links of every kind, and a directory beside the
// drive that a link out of it points to.
class BeneathTest : public testing::Test {
 protected:
  void SetUp() override {
    drive = top / "drive";
    outside = top / "outside";
    for (const std::string& dir : {drive, drive + "/area", drive + "/other", outside}) {
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    }
    WriteFileBytes(drive + "/other/FILES.BBS", "inside");
    WriteFileBytes(outside + "/FILES.BBS", "outside");
    Link("../other", "area/sibling");
    Link("sibling", "area/chain");  // a link to a link, both inside
    Link("../../outside", "area/climbs");
    Link(outside, "area/absolute");
    Link(drive + "/other", "area/absinside");
    Link("../other/FILES.BBS", "area/FILES.BBS");
    Link("nowhere", "area/dangling");
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (drive + "/" + name).c_str()), 0) << name;
  }

  TempDir top;
  std::string drive, outside;
};

TEST_F(BeneathTest, ALinkIsFollowedOnlyWhileItStaysInsideTheDrive) {
  struct Case {
    const char* below;  // the path below the drive's directory
    int error;          // of an open on the drive
  };
  const Case cases[] = {
      {"", 0},
      {"area/sibling", 0},
      {"area/chain/FILES.BBS", 0},
      {"area/FILES.BBS", 0},  // the last component a link inside
      {"area/sibling/../area", 0},
      {"area/climbs", EXDEV},
      {"area/absolute", EXDEV},
      {"area/absinside", EXDEV},  // an absolute link, though it names a place inside
      {"area/climbs/FILES.BBS", EXDEV},
      {"area/dangling", ENOENT},
      {"area/nope/x", ENOENT},
  };
  for (const Case& c : cases) {
    const std::string path = drive + "/" + c.below;
    EXPECT_EQ(OpenError({.root = drive, .path = path}, O_PATH), c.error) << c.below;
    EXPECT_EQ(LeadsOutOfDrive({.root = drive, .path = path}), c.error == EXDEV) << c.below;
    // A host path is the operator's: every link is followed.
    EXPECT_EQ(OpenError({.path = path}, O_PATH), c.error == EXDEV ? 0 : c.error) << c.below;
    EXPECT_FALSE(LeadsOutOfDrive({.path = path})) << c.below;
  }
  // The drive's directory spelt with a trailing slash, and a path beside it.
  EXPECT_EQ(OpenError({.root = drive + "/", .path = drive + "/area/sibling"}, O_PATH), 0);
  EXPECT_EQ(OpenError({.root = drive, .path = drive + "x/area"}, O_PATH), EXDEV);
  EXPECT_EQ(OpenError({.root = drive, .path = outside}, O_PATH), EXDEV);
}

TEST_F(BeneathTest, AnEntryIsOpenedAndLookedAtUnderTheSameRule) {
  const std::string area = drive + "/area";
  const int fd = OpenInPlace({.root = drive, .path = area}, "FILES.BBS", O_RDONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  char text[16] = {};
  EXPECT_EQ(read(fd, text, sizeof text), 6);
  EXPECT_STREQ(text, "inside");
  close(fd);
  EXPECT_EQ(OpenInPlace({.root = drive, .path = area + "/climbs"}, "FILES.BBS", O_RDONLY), -1);
  EXPECT_EQ(errno, EXDEV);
  // No host name holds a NUL: such a name is looked for as nothing else.
  EXPECT_EQ(OpenInPlace({.root = drive, .path = area}, std::string("FILES.BBS\0x", 11), O_RDONLY),
            -1);
  EXPECT_EQ(errno, ENOENT);

  // Looked at without following the entry, in the drive's directory or below it.
  struct stat status;
  EXPECT_EQ(StatInPlace({.root = drive, .path = area}, "climbs", status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(StatInPlace({.root = drive, .path = drive}, "area", status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(StatInPlace({.root = drive, .path = area + "/chain"}, "", status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(StatInPlace({.root = drive, .path = area + "/climbs"}, "FILES.BBS", status), EXDEV);
  EXPECT_EQ(StatInPlace({.root = drive, .path = area + "/absolute"}, "", status), EXDEV);
  EXPECT_EQ(StatInPlace({.path = area + "/absolute"}, "FILES.BBS", status), 0);
}

TEST_F(BeneathTest, ALinksTextIsReadWithoutFollowingIt) {
  EXPECT_EQ(LinkText({.root = drive, .path = drive + "/area/climbs"}), "../../outside");
  EXPECT_EQ(LinkText({.root = drive, .path = drive + "/area/absolute"}), outside);
  EXPECT_EQ(LinkText({.root = drive, .path = drive + "/other"}), "");  // no link
  EXPECT_EQ(LinkText({.path = drive + "/area/dangling"}), "nowhere");
}

// The way to a directory is every directory it goes through, each entered
// by its name and none of them a link, even one that stays inside.
TEST_F(BeneathTest, TheWayToADirectoryFollowsNoLink) {
  struct Case {
    std::string root;  // empty for a host path
    std::string path;
    int error;
    std::vector<std::string> names;  // entered from the drive's directory (or "/") on
  };
  const std::string other = drive + "/other";
  const Case cases[] = {
      {drive, other, 0, {"other"}},
      {drive + "/", drive + "//other/", 0, {"other"}},
      {drive, drive, 0, {}},
      {drive, drive + "/area/sibling", ENOTDIR, {}},
      {drive, drive + "/area/climbs", ENOTDIR, {}},
      {drive, drive + "/area/../other", EINVAL, {}},
      {drive, drive + "/area/nope", ENOENT, {}},
      {drive, outside, EXDEV, {}},
      {"", "area", EINVAL, {}},  // a relative host path
  };
  for (const Case& c : cases) {
    std::vector<int> dirs;
    std::vector<std::string> names;
    EXPECT_EQ(OpenWayTo({.root = c.root, .path = c.path}, dirs, names), c.error) << c.path;
    EXPECT_EQ(names, c.names) << c.path;
    EXPECT_EQ(dirs.size(), c.error == 0 ? c.names.size() + 1 : 0) << c.path;
    struct stat last, place;
    if (!dirs.empty()) {
      ASSERT_EQ(fstat(dirs.back(), &last), 0);
      ASSERT_EQ(stat(c.path.c_str(), &place), 0);
      EXPECT_EQ(last.st_ino, place.st_ino) << c.path;
    }
    for (int fd : dirs) close(fd);
  }
  // A host path goes from "/".
  std::vector<int> dirs;
  std::vector<std::string> names;
  ASSERT_EQ(OpenWayTo({.path = other}, dirs, names), 0);
  EXPECT_EQ(names.back(), "other");
  EXPECT_EQ(names.size() + 1, dirs.size());
  for (int fd : dirs) close(fd);
}

}  // namespace
