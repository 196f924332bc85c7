#include "dosfs/diskadvice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Pieces the size of the largest pages the cache keeps a file in, which it
// drops only whole.
constexpr size_t kPiece = size_t{2} << 20;
constexpr size_t kPieces = 12;  // more advice than can wait for the thread at once

// How many of the file's pages are in the page cache.
size_t CachedPages(int fd, size_t bytes) {
  void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return 0;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  size_t cached = 0;
  if (mincore(map, bytes, resident.data()) == 0) {
    for (unsigned char flags : resident) cached += flags & 1;
  }
  munmap(map, bytes);
  return cached;
}

// The threads of this process.
size_t ThreadCount() {
  size_t threads = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++threads;
  }
  return threads;
}

// The threads of this process once they are `expected`: a joined thread may
// stay listed a moment after its join returns.
size_t ThreadCountSettledAt(size_t expected) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t threads = ThreadCount();
  while (threads != expected && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threads = ThreadCount();
  }
  return threads;
}

}  // namespace

// The adviser thread ends with its work, so no thread of it is left when a
// later test forks; the next advice starts one anew.
TEST(DiskAdvice, TheThreadEndsWithItsWork) {
  TempDir dir;
  WriteFileBytes(dir / "list", std::string(4096, 'x'));
  const int fd = open((dir / "list").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const size_t before = ThreadCount();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    AdviseDrop(fd, 0, 4096);
    EXPECT_EQ(ThreadCount(), before + 1);
    FinishAdvice();
    EXPECT_EQ(ThreadCountSettledAt(before), before);
  }
  close(fd);
}

// Advice given faster than the thread takes it, some of it given by the
// caller itself, has all been taken when FinishAdvice returns: the file's
// pages, written out first, have left the page cache, and the file holds
// what it held.
TEST(DiskAdvice, EveryAdviceIsTakenBeforeFinishReturns) {
  TempDir dir;
  struct statfs disk;
  ASSERT_EQ(statfs(dir.path().c_str(), &disk), 0);
  if (disk.f_type == TMPFS_MAGIC) {
    GTEST_SKIP() << "the test directory is on tmpfs, whose pages stay in memory: set TMPDIR "
                    "to a directory on a disk";
  }
  const std::string bytes(kPiece * kPieces, 'x');
  WriteFileBytes(dir / "list", bytes);
  const int fd = open((dir / "list").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fsync(fd), 0);  // clean pages, which the cache may drop at once
  std::string read(bytes.size(), '\0');
  ASSERT_EQ(pread(fd, read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
  ASSERT_GT(CachedPages(fd, bytes.size()), 0u) << "nothing of the file was cached to drop";

  for (size_t piece = 0; piece < kPieces; ++piece) {
    AdviseWriteback(fd, piece * kPiece, kPiece);
    AdviseDrop(fd, piece * kPiece, kPiece);
  }
  FinishAdvice();
  EXPECT_EQ(CachedPages(fd, bytes.size()), 0u);
  close(fd);
  EXPECT_EQ(ReadFileBytes(dir / "list"), bytes);
}
