#include "dosfs/nameclasses.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using Names = std::vector<std::string>;

Names ClassOf(const NameClasses& kept, std::string_view name) {
  const Names* found = FindNameClass(kept, name);
  return found != nullptr ? *found : Names{"(not read)"};
}

// One listing reads the class asked for and those expected; the classes then
// follow what they are told, in byte order, each change told once or twice
// (the run's own change, and the event that tells it again).
TEST(NameClasses, OneListingReadsTheExpectedClassesThatThenFollowTheChanges) {
  TempDir dir;
  for (const char* name : {"files.bbs", "FILES.BBS.OLD", "A.ZIP", "Files.$$$"}) {
    WriteFileBytes(dir / name, "");
  }
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  NameClasses kept;
  kept.expected = {"FILES.$$$"};
  EXPECT_EQ(FindNameClass(kept, "FILES.BBS"), nullptr);
  ASSERT_EQ(ReadNameClasses(kept, fd, "FILES.BBS"), 0);
  EXPECT_EQ(ClassOf(kept, "FILES.BBS"), Names{"files.bbs"});
  EXPECT_EQ(ClassOf(kept, "files.$$$"), Names{"Files.$$$"});
  EXPECT_EQ(ClassOf(kept, "A.ZIP"), Names{"(not read)"});

  WriteFileBytes(dir / "FILES.BBS", "");
  NoteEntryAdded(kept, "FILES.BBS");
  NoteEntryAdded(kept, "FILES.BBS");
  NoteEntryAdded(kept, "A.ZIP");  // no class of its own: nothing kept
  EXPECT_EQ(ClassOf(kept, "FILES.BBS"), (Names{"FILES.BBS", "files.bbs"}));
  ASSERT_EQ(rename((dir / "files.bbs").c_str(), (dir / "FILES.OLD").c_str()), 0);
  NoteEntryRemoved(kept, "files.bbs");
  NoteEntryRemoved(kept, "files.bbs");
  ASSERT_EQ(unlink((dir / "Files.$$$").c_str()), 0);
  NoteEntryRemoved(kept, "Files.$$$");
  EXPECT_EQ(ClassOf(kept, "FILES.BBS"), Names{"FILES.BBS"});
  EXPECT_EQ(ClassOf(kept, "FILES.$$$"), Names{});
  EXPECT_EQ(ClassOf(kept, "A.ZIP"), Names{"(not read)"});

  // Another listing reads the kept classes again with the new one.
  WriteFileBytes(dir / "files.$$$", "");
  ASSERT_EQ(ReadNameClasses(kept, fd, "a.zip"), 0);
  EXPECT_EQ(ClassOf(kept, "A.ZIP"), Names{"A.ZIP"});
  EXPECT_EQ(ClassOf(kept, "FILES.$$$"), Names{"files.$$$"});
  EXPECT_EQ(ClassOf(kept, "FILES.BBS"), Names{"FILES.BBS"});
  close(fd);
}

// A directory holds few names the run asks for: past the most kept, the
// oldest class goes, never the one just asked for.
TEST(NameClasses, TheOldestClassGoesWhenTooManyAreAskedFor) {
  TempDir dir;
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  NameClasses kept;
  for (size_t i = 0; i < kMostNameClasses; ++i) {
    ASSERT_EQ(ReadNameClasses(kept, fd, "NAME" + std::to_string(i)), 0);
  }
  ASSERT_EQ(ReadNameClasses(kept, fd, "name0"), 0);  // asked again: the newest now
  ASSERT_EQ(ReadNameClasses(kept, fd, "OTHER"), 0);
  EXPECT_EQ(kept.classes.size(), kMostNameClasses);
  EXPECT_EQ(FindNameClass(kept, "NAME1"), nullptr);
  EXPECT_NE(FindNameClass(kept, "NAME0"), nullptr);
  EXPECT_NE(FindNameClass(kept, "NAME2"), nullptr);
  EXPECT_NE(FindNameClass(kept, "OTHER"), nullptr);
  close(fd);
}

}  // namespace
