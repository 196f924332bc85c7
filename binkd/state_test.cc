#include "binkd/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/launch.h"
#include "tests/support/temp_dir.h"

namespace {

BinkdState Example() {
  BinkdState state;
  state.place = {true, 4168, 57, 4096, 0xFEDCBA9876543210u, 4096, 42, true, 2049, 77};
  state.log.nextSerial = 9;
  Session& s = state.log.open[30055];
  s.pid = 30055;
  s.serial = 8;
  s.address = "2:5020/3@fidonet";
  s.gotRequest = true;
  s.sawQueue = true;
  s.binkdBegan = true;
  s.queued = {{"/srv/ftn/areas/DOS/PKZ204G.EXE", ""},
              {"areas/odd name%\t", "skipped by the remote"}};
  s.sentKeys = {"/srv/ftn/areas/GAMES/Doom19s.zip"};
  s.sendingAs = {{"Doom19s.zip", "/srv/ftn/areas/GAMES/Doom19s.zip"}};
  state.log.open[7].pid = 7;
  OwedCount owed;
  owed.path = "/srv/ftn/areas/UTIL/binkd11.zip";
  owed.address = "2:5020/2@fidonet";
  owed.stamp = {true, 2049, 1234567, 998, 1766690000, 999999999};
  owed.why = "FILES.$$$ is there";
  state.owed = {owed, OwedCount{"/x", "", {}, "no FILES.BBS in /", true, 4}};
  return state;
}

TEST(BinkdState, ReadsBackWhatItWrote) {
  const BinkdState state = Example();
  const std::string text = SerializeState(state);
  BinkdState read;
  std::string error;
  ASSERT_TRUE(ParseState(text, read, error)) << error << "\n" << text;
  EXPECT_EQ(SerializeState(read), text);
  EXPECT_EQ(read.log.open.at(30055).queued[1].path, "areas/odd name%\t");
  EXPECT_EQ(read.owed[0].stamp.ino, 1234567u);
  EXPECT_TRUE(read.owed[1].waiting);
  EXPECT_EQ(read.owed[1].times, 4u);
  EXPECT_TRUE(read.log.open.at(30055).binkdBegan);
  EXPECT_EQ(read.place.inode, 77u);
}

// A state written before a place, a session or an owed count had their last
// fields reads as one whose place is told by its content, whose binkd has not
// begun anew, and whose owed count is one download that no run told waits.
TEST(BinkdState, AStateOfTheFirstVersionIsRead) {
  const std::string text =
      "tallyman-binkd-state 1\nplace 4168 57 4096 99 4096 42\nserial 9\n"
      "session 30055 8 1 1 0 =2:5020/3@fidonet\nqueued =/srv/a =\n"
      "owed =/srv/b =2:5020/2 0 0 0 0 0 0 =\nend\n";
  BinkdState read;
  std::string error;
  ASSERT_TRUE(ParseState(text, read, error)) << error;
  EXPECT_FALSE(read.place.byInode);
  EXPECT_EQ(read.place.tailHash, 42u);
  EXPECT_FALSE(read.log.open.at(30055).binkdBegan);
  EXPECT_EQ(read.log.open.at(30055).queued[0].path, "/srv/a");
  ASSERT_EQ(read.owed.size(), 1u);
  EXPECT_FALSE(read.owed[0].waiting);
  EXPECT_EQ(read.owed[0].times, 1u);
}

TEST(BinkdState, AFileCutShortOrChangedIsRefused) {
  const std::string text = SerializeState(Example());
  const std::string cases[] = {
      text.substr(0, text.size() - 4),  // no end line
      text.substr(0, text.size() - 1),  // no line end
      "something else\n" + text.substr(text.find('\n') + 1),
      text + "serial 3\n",
      text.substr(0, text.find("serial")) + "serial x\n" + text.substr(text.find("session")),
      text.substr(0, text.find("session")) + "bogus 1\n" + text.substr(text.find("session")),
  };
  for (const std::string& bad : cases) {
    BinkdState read;
    std::string error;
    EXPECT_FALSE(ParseState(bad, read, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(BinkdState, ASaveReplacesTheFileAndFollowsNoLinkPlantedBesideIt) {
  TempDir dir;
  const std::string path = dir / "binkd.state";
  // Names a run might make for its new file, planted as links to a victim.
  WriteFileBytes(dir / "victim", "untouched");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (path + ".XXXXXX").c_str()), 0);
  std::string error;
  BinkdState first;
  ASSERT_TRUE(SaveState(path, first, error)) << error;
  ASSERT_TRUE(SaveState(path, Example(), error)) << error;
  EXPECT_EQ(ReadFileBytes(path), SerializeState(Example()));
  EXPECT_EQ(ReadFileBytes(dir / "victim"), "untouched");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  BinkdState read;
  ASSERT_TRUE(LoadState(path, read, error)) << error;
  EXPECT_EQ(SerializeState(read), SerializeState(Example()));
  // No state yet is a first run's state.
  ASSERT_TRUE(LoadState(dir / "none", read, error));
  EXPECT_FALSE(read.place.known);
  EXPECT_FALSE(SaveState(dir / "no/such/dir/state", first, error));
  EXPECT_NE(error.find("cannot be made"), std::string::npos) << error;
}

// A run as root leaves the state to its owner: the old state's owner, group
// and permissions, or for the first the directory's owner and group. A run
// of another user may not take a state from its owner.
TEST(BinkdState, ASaveKeepsTheStatesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the state to another user needs root";
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
  const std::string path = dir / "binkd.state";
  std::string error;
  ASSERT_TRUE(SaveState(path, BinkdState(), error)) << error;
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_gid, kNobody);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(chown(path.c_str(), kNobody, 0), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(SaveState(path, Example(), error)) << error;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_gid, 0u);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const int saved = InChildAsPlainUser([&] {
    std::string refused;
    return SaveState(path, BinkdState(), refused)                 ? 1
           : refused.find("may not take it") != std::string::npos ? 0
                                                                  : 2;
  });
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(ReadFileBytes(path), SerializeState(Example()));
}

}  // namespace
