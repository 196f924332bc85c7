#include "dosfs/rights.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/launch.h"
#include "tests/support/temp_dir.h"

namespace {

// What a plain user's run may promise a list of this owner and group, in a
// directory of its own that passes its group on or not.
TEST(Rights, APlainUserKeepsOnlyItsOwnListsAndTheirGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "lists of other users and groups need root to make";
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    bool directoryPassesGroupOn;  // set-group-ID directory of the list's group
    ErrorNumber answer;
  };
  const Case cases[] = {
      {"its own list and group", kNobody, kNobody, false, kNoError},
      {"another user's list", 0, kNobody, false, kPermissionDenied},
      {"its own list of another group", kNobody, 0, false, kPermissionDenied},
      {"that group passed on by the directory", kNobody, 0, true, kNoError},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string area = dir / "FILES";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(area.c_str(), 0775), 0);
    ASSERT_EQ(chown(area.c_str(), kNobody, c.directoryPassesGroupOn ? c.group : kNobody), 0);
    if (c.directoryPassesGroupOn) {
      ASSERT_EQ(chmod(area.c_str(), 02775), 0);
    }
    const FileIdentity list{0, 0, c.owner, c.group};
    const int answer = InChildAsPlainUser([&] {
      HeldDirectory held;
      if (OpenDirectory({.path = area}, held) != 0) return 100;
      return static_cast<int>(TryCheckRightsCanBeKept(held, list));
    });
    EXPECT_EQ(answer, c.answer) << c.name;
    HeldDirectory held;
    ASSERT_EQ(OpenDirectory({.path = area}, held), 0);
    EXPECT_EQ(TryCheckRightsCanBeKept(held, list), kNoError) << c.name << ", as root";
    ReleaseDirectory(held);
  }
}

}  // namespace
