#include "probe/exist.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "dosfs/helddir.h"
#include "tests/support/launch.h"
#include "tests/support/temp_dir.h"

namespace {

// Drive C is a scratch directory with one entry of each kind.
class ProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.path().empty());
    ASSERT_EQ(mkdir((root / "area").c_str(), 0755), 0);
    WriteFileBytes(root / "area/files.bbs", "");
    WriteFileBytes(root / "area/EXACT.BBS", "");
    WriteFileBytes(root / "area/readonly.zip", "");
    chmod((root / "area/readonly.zip").c_str(), 0444);
    WriteFileBytes(root / "area/.hidden", "");
    ASSERT_EQ(mkdir((root / "area/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((root / "area/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("nowhere", (root / "area/dangling").c_str()), 0);
    // A link inside the drive, and one out of it to a directory that holds a list.
    WriteFileBytes(root / "area/sub/x.zip", "");
    ASSERT_EQ(symlink("sub", (root / "area/in").c_str()), 0);
    WriteFileBytes(outside / "files.bbs", "");
    ASSERT_EQ(symlink(outside.path().c_str(), (root / "area/out").c_str()), 0);
    setenv("TALLYMAN_DRIVE_C", root.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("TALLYMAN_DRIVE_C"); }

  TempDir root;
  TempDir outside;
};

struct Search {
  int16_t error = -1;
  int16_t attributes = 0;
  std::string buffer = std::string(13, ' ');
  std::string FoundName() const { return buffer.substr(0, buffer.find('\0')); }
};

Search FindFirst(const std::string& name, int16_t mask = 63) {
  Search search;
  std::string searchName = name + '\0';
  search.attributes = mask;
  int16_t selector = 1;
  DIRSEARCH(searchName, search.attributes, search.buffer, selector, search.error);
  return search;
}

void FindNext(Search& search) {
  std::string unused;
  int16_t selector = 2;
  DIRSEARCH(unused, search.attributes, search.buffer, selector, search.error);
}

TEST_F(ProbeTest, ExistAnswers) {
  struct Case {
    std::string name;
    int16_t answer;
  };
  const Case cases[] = {
      {"C:\\AREA\\FILES.BBS", -1},
      {"C:\\AREA\\EXACT.BBS", -1},  // as the host writes it
      {"C:\\AREA\\exact.bbs", -1},
      {"C:\\AREA\\READONLY.ZIP", -1},
      {"C:\\AREA\\SUB", -1},
      {"C:\\AREA", -1},
      {"C:\\AREA\\.HIDDEN", -1},
      {"C:\\AREA\\PIPE", -1},  // an entry of any type
      {"C:\\AREA\\DANGLING", -1},
      {"C:\\AREA\\*.ZIP", -1},
      {"C:\\AREA\\F?LES.*", -1},
      {"C:\\AREA\\*.ARJ", 0},
      {"C:\\AREA\\FD.LOG", 0},
      {"C:\\NOPE\\FILES.BBS", 0},
      {"C:\\AREA\\FILES.BBS\\X", 0},
      {"", 0},
      {"Q:\\AREA\\FILES.BBS", 0},  // drive Q is not mapped
      {"C:\\AREA\\", 0},           // an empty last component names no entry
      {"C:", 0},
      {"C:\\*\\FILES.BBS", 0},  // patterns only in the last component
      {"C:\\AREA\\FILES+.BBS", 0},
      {"C:\\AREA\\FILES.BBS.1", 0},
      {"C:\\..\\AREA\\FILES.BBS", -1},  // a ".." above the root stays at the root
      {"C:\\AREA\\IN\\X.ZIP", -1},      // through a link that stays inside the drive
      {"C:\\AREA\\OUT\\FILES.BBS", 0},  // a link out of the drive is not followed
      {"C:\\AREA\\OUT\\*.*", 0},
      {"C:\\AREA\\OUT", -1},          // but it is an entry itself
      {root / "area/files.bbs", -1},  // a host path
      {root / "AREA/FILES.BBS", -1},
      {root / "area/out/files.bbs", -1},  // follows every link
  };
  // The same answers whether or not the run holds the directory of the name,
  // as it does for a list's probe.
  for (const Case& c : cases) {
    EXPECT_EQ(EXIST(c.name), c.answer) << "\"" << c.name << "\"";
    HeldDirectory held = HoldDirectoryOf(c.name);
    EXPECT_EQ(EXIST(c.name), c.answer) << "\"" << c.name << "\", its directory held";
    ReleaseDirectory(held);
  }
}

TEST_F(ProbeTest, ExistSaysNothingAndGivesTheSameAnswerTwice) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(EXIST("C:\\AREA\\FILES.BBS"), -1);
    EXPECT_EQ(EXIST("Q:\\FD\\FD.LOG"), 0);
    EXPECT_EQ(EXIST("C:\\NOPE\\FD.LOG"), 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A directory the run may not read is not "no entry": the probe ends the run
// with the report, in its own module. Root reads every directory, so as root
// the probe runs as an unprivileged user in the child that makes the report.
TEST_F(ProbeTest, AnUnreadableDirectoryEndsTheRun) {
  chmod(root.path().c_str(), 0755);
  chmod((root / "area").c_str(), 0311);  // searchable and writable, not readable
  auto probeAsUser = [](const char* name) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (!DropToPlainUser()) _exit(99);
    EXIST(name);
    _exit(0);
  };
  for (const char* name : {"C:\\AREA\\FILES.BBS", "C:\\AREA\\*.*"}) {
    EXPECT_EXIT(probeAsUser(name), testing::ExitedWithCode(2),
                "Path/File access error in module EXIST    at address 2B40:")
        << name;
  }
  chmod((root / "area").c_str(), 0755);
}

TEST_F(ProbeTest, FoundNameAndAttributeByte) {
  struct Case {
    const char* name;
    const char* found;
    int16_t attributes;
  };
  const Case cases[] = {
      {"C:\\AREA\\FILES.BBS", "files.bbs", 0x20},
      {"C:\\AREA\\READONLY.ZIP", "readonly.zip", 0x21},
      {"C:\\AREA\\SUB", "sub", 0x10},
      {"C:\\AREA\\.HIDDEN", ".hidden", 0x22},
      {"C:\\AREA\\PIPE", "pipe", 0x00},
      {"C:\\AREA\\IN", "in", 0x10},    // what the link points to, inside the drive
      {"C:\\AREA\\OUT", "out", 0x00},  // the link itself, since it leads out
  };
  for (const Case& c : cases) {
    Search search = FindFirst(c.name);
    EXPECT_EQ(search.error, 0) << c.name;
    EXPECT_EQ(search.FoundName(), c.found) << c.name;
    EXPECT_EQ(search.attributes, c.attributes) << c.name;
    EXPECT_EQ(search.buffer.size(), 13u) << c.name;
  }
  // A long host name is cut to the 12 characters the buffer holds.
  WriteFileBytes(root / "area/a-long-file-name.txt", "");
  EXPECT_EQ(FindFirst("C:\\AREA\\A-LONG-FILE-NAME.TXT").FoundName(), "a-long-file-");
}

TEST_F(ProbeTest, FailureCodes) {
  EXPECT_EQ(FindFirst("C:\\AREA\\FD.LOG").error, 256 + 2);
  EXPECT_EQ(FindFirst("C:\\NOPE\\FD.LOG").error, 256 + 3);
  EXPECT_EQ(FindFirst("Q:\\FD.LOG").error, 256 + 3);
  // Hidden entries and directories are found only when the mask asks for them.
  EXPECT_EQ(FindFirst("C:\\AREA\\.HIDDEN", 0).error, 256 + 2);
  EXPECT_EQ(FindFirst("C:\\AREA\\SUB", 0x02).error, 256 + 2);
  EXPECT_EQ(FindFirst("C:\\AREA\\SUB", 0x10).error, 0);
}

TEST_F(ProbeTest, FindNextGivesEveryMatchThenNoMoreEntries) {
  WriteFileBytes(root / "area/a.zip", "");
  WriteFileBytes(root / "area/B.ZIP", "");
  std::set<std::string> found;
  Search search = FindFirst("C:\\AREA\\*.ZIP");
  while (search.error == 0) {
    EXPECT_TRUE(found.insert(search.FoundName()).second) << search.FoundName() << " twice";
    FindNext(search);
  }
  EXPECT_EQ(search.error, 256 + 18);
  EXPECT_EQ(found, (std::set<std::string>{"a.zip", "B.ZIP", "readonly.zip"}));
  FindNext(search);
  EXPECT_EQ(search.error, 256 + 18);

  // A find-first that found nothing leaves nothing to go on with.
  Search none = FindFirst("C:\\AREA\\*.ARJ");
  FindNext(none);
  EXPECT_EQ(none.error, 256 + 18);
}

TEST_F(ProbeTest, OtherSelectorsChangeNothing) {
  for (int16_t selector : {int16_t{0}, int16_t{3}}) {
    std::string name = "C:\\AREA\\FILES.BBS";
    name += '\0';
    int16_t attributes = 63;
    std::string buffer(13, ' ');
    int16_t error = 0;
    DIRSEARCH(name, attributes, buffer, selector, error);
    EXPECT_EQ(error, 257);
    EXPECT_EQ(attributes, 63);
    EXPECT_EQ(buffer, std::string(13, ' '));
  }
}

}  // namespace
