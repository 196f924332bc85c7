#include "dosfs/keptdirs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

bool Told(const char* path) {
  const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  const bool told = ToldOfEveryChange(fd);
  close(fd);
  return told;
}

// A directory is kept only where the watches tell every change: a local disk
// or memory, never a file system that something else than this machine's
// own calls may change (here /proc, whose entries come and go unwatched).
TEST(KeptDirectories, OnlyALocalFileSystemTellsEveryChange) {
  EXPECT_FALSE(Told("/proc"));
  struct statfs shm;
  if (statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC) {
    EXPECT_TRUE(Told("/dev/shm"));
  } else {
    std::printf("/dev/shm is no tmpfs here: not looked at\n");
  }
}

}  // namespace
