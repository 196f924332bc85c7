/*
 * Checks waiting for a directory's lock and naming its holder against real processes. HoldLock
 * starts a child that takes the flock and reports back through a pipe, so a test goes on only once
 * the lock is held; WaitForLock or LockHolder is then called on a descriptor the test opened
 * itself. The children are killed and reaped afterwards, so a hold time is only an upper limit.
 */
#include "dosfs/dirlock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/launch.h"
#include "tests/support/temp_dir.h"

namespace {

// A process of its own that takes the lock of `dir` (LOCK_EX or LOCK_SH) and
// keeps it for `holdMs`; started once it holds it.
pid_t HoldLock(const std::string& dir, int operation, int holdMs) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = LaunchBody(ChildSetup(), [&] {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, operation) != 0) return 1;
    if (write(ready[1], "x", 1) != 1) return 1;
    // No unlock follows the sleep: the lock goes when the child ends and its descriptor closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    return 0;
  });
  // The parent's write end has to be closed before the read. A child that fails exits without
  // writing, and the read then returns 0 only if no write end is left open; otherwise it would
  // block for good.
  close(ready[1]);
  char byte;
  const bool held = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return held ? pid : -1;
}

int OpenDir(const std::string& dir) {
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string LockTable() {
  std::ifstream in("/proc/locks");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DirLock, AWaitEndsWhenTheHolderGivesUpOrWhenTheTimeIsUp) {
  struct Case {
    const char* name;
    int holderOperation;
    int holdMs;
    LockKind kind;
    int seconds;
    bool alarmBlocked;  // the run was started with the timer's signal blocked
    int result;
  };
  // The hold is weighed against the limit: 300 ms against 10 s ends in 0, 4000 ms against 1 s in
  // EWOULDBLOCK.
  const Case cases[] = {
      {"a holder that keeps it", LOCK_EX, 4000, LockKind::kExclusive, 1, false, EWOULDBLOCK},
      {"a holder that gives it up", LOCK_EX, 300, LockKind::kExclusive, 10, false, 0},
      {"the timer's signal blocked", LOCK_EX, 4000, LockKind::kShared, 1, true, EWOULDBLOCK},
      {"a shared holder beside a shared look", LOCK_SH, 4000, LockKind::kShared, 1, false, 0},
      {"a shared holder before a rewrite", LOCK_SH, 4000, LockKind::kExclusive, 1, false,
       EWOULDBLOCK},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const pid_t holder = HoldLock(dir.path(), c.holderOperation, c.holdMs);
    ASSERT_GT(holder, 0) << c.name;
    const int fd = OpenDir(dir.path());
    sigset_t alarm, saved;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    if (c.alarmBlocked) sigprocmask(SIG_BLOCK, &alarm, &saved);
    EXPECT_EQ(WaitForLock(fd, c.kind, c.seconds), c.result) << c.name;
    if (c.alarmBlocked) {
      sigset_t pending;
      sigpending(&pending);
      EXPECT_FALSE(sigismember(&pending, SIGALRM)) << "the timer's signal was left pending";
      // The old mask comes back only if no SIGALRM is pending, since unblocking a pending one
      // would deliver it at once and its default action ends the test program.
      if (!sigismember(&pending, SIGALRM)) sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
    close(fd);
    kill(holder, SIGKILL);
    WaitFor(holder);
  }
}

// The process the line names is the one that holds the lock, not one that
// waits for it, nor the holder of another file's lock.
TEST(DirLock, TheHolderIsTheProcessThatTookTheLock) {
  TempDir dir, other;
  const int fd = OpenDir(dir.path());
  EXPECT_EQ(LockHolder(fd), 0) << "nobody holds it";
  const pid_t elsewhere = HoldLock(other.path(), LOCK_EX, 10000);
  EXPECT_EQ(LockHolder(fd), 0) << "the lock of another directory";
  const pid_t holder = HoldLock(dir.path(), LOCK_EX, 10000);
  ASSERT_GT(holder, 0);
  const pid_t waiter = LaunchBody(ChildSetup(), [&] {
    const int mine = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    return flock(mine, LOCK_EX) == 0 ? 0 : 1;
  });
  // In /proc/locks "->" marks a request that is blocked. The loop gives the waiter up to 500 times
  // 10 ms, 5 s, to show up there.
  for (int i = 0; i < 500 && LockTable().find("->") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(LockHolder(fd), holder) << LockTable();
  EXPECT_EQ(LockedByWords(holder), "locked by process " + std::to_string(holder));
  EXPECT_EQ(LockedByWords(0), "locked by another program");
  for (pid_t pid : {waiter, holder, elsewhere}) {
    kill(pid, SIGKILL);
    WaitFor(pid);
  }
  close(fd);
}

}  // namespace
