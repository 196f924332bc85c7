#include "dosfs/flush.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "dosfs/doserror.h"
#include "fail/errors.h"
#include "tests/support/temp_dir.h"

namespace {

// A file and a directory flush; a pipe, which fsync refuses with EINVAL, has
// nothing to flush; a descriptor that holds nothing is a failed sync.
TEST(FlushToDisk, FlushesFilesAndDirectoriesAndPassesOverWhatCannotBeFlushed) {
  TempDir dir;
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  EXPECT_EQ(FlushToDisk(directory), kNoError);
  const int file = openat(directory, "FILES.BBS", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "A.ZIP\r\n", 7), 7);
  EXPECT_EQ(FlushToDisk(file), kNoError);
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  EXPECT_EQ(FlushToDisk(pipeEnds[1]), kNoError);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  close(file);
  close(directory);
  EXPECT_EQ(FlushToDisk(file), DosError(EBADF, DosOp::kSync));
}

}  // namespace
