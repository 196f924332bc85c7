#include "dosfs/dirlock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fail/companion.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "fail/fatal.h"
#include "fail/sites.h"

namespace {

using Clock = std::chrono::steady_clock;

// The timer's signal only interrupts the wait.
void OnAlarm(int) {}

// The timer goes off at the end of the wait, and then every so often, so
// that a wait it went off just before still ends.
constexpr long kAlarmRepeatMicroseconds = 50000;

void SetAlarm(Clock::duration after) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(after).count();
  struct itimerval timer = {};
  timer.it_value.tv_sec = static_cast<time_t>(us / 1000000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(us % 1000000);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  timer.it_interval.tv_usec = kAlarmRepeatMicroseconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void StopAlarm() {
  const struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
}

// The descriptors LockForRewrite locked and that are not closed yet: a
// rewrite holds one directory, and a second only for a moment.
constexpr int kMostLocked = 4;
int locked[kMostLocked] = {-1, -1, -1, -1};

void RememberLock(int fd) {
  for (int& slot : locked) {
    if (slot < 0) {
      slot = fd;
      return;
    }
  }
}

// The whole of /proc/locks; empty where the system has none.
std::string ReadLockTable() {
  std::string table;
  const int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return table;
  char block[8192];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    table.append(block, static_cast<size_t>(got));
  }
  close(fd);
  return table;
}

// The words of a line, split at blanks.
size_t Words(std::string_view line, std::string_view* words, size_t most) {
  size_t count = 0;
  size_t at = 0;
  while (count < most) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    words[count++] = line.substr(at, end - at);
    at = end;
  }
  return count;
}

// The DOS path of the directory that holds the list `listPath`.
std::string_view DosDirectoryOf(std::string_view listPath) {
  const size_t cut = listPath.find_last_of('\\');
  return cut == std::string_view::npos ? listPath : listPath.substr(0, cut + 1);
}

std::string WaitingWords(pid_t holder) {
  return "the directory is " + LockedByWords(holder) + "; waiting up to " +
         std::to_string(kLockLimitSeconds) + " seconds";
}

std::string GivenUpWords(pid_t holder) {
  return "the directory is still " + LockedByWords(holder) + " after " +
         std::to_string(kLockLimitSeconds) + " seconds";
}

}  // namespace

int WaitForLock(int fd, LockKind kind, int seconds) {
  const int operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
  if (flock(fd, operation | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK) return 0;  // a file system without such locks
  // A blocking wait that a timer interrupts: the lock goes to the waiters as
  // soon as it is given up, which trying again now and then would not do.
  struct sigaction alarm = {};
  alarm.sa_handler = OnAlarm;
  sigemptyset(&alarm.sa_mask);
  struct sigaction savedAction;
  sigaction(SIGALRM, &alarm, &savedAction);
  sigset_t onlyAlarm, savedMask;
  sigemptyset(&onlyAlarm);
  sigaddset(&onlyAlarm, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &onlyAlarm, &savedMask);

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  int result = EWOULDBLOCK;
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    SetAlarm(deadline - now);
    if (flock(fd, operation) == 0 || errno != EINTR) {
      result = 0;
      break;
    }
  }
  StopAlarm();
  pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGALRM, &savedAction, nullptr);
  return result;
}

pid_t LockHolder(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return 0;
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:247066 0 EOF"; a waiter's line has "->" after the number.
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%lu", major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long>(status.st_ino));
  const std::string table = ReadLockTable();
  std::string_view rest = table;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::string_view words[8];
    const size_t count = Words(line, words, 8);
    if (count < 2 || words[1] == "->") continue;
    for (size_t i = 1; i < count; ++i) {
      if (words[i] != key) continue;
      const pid_t pid = static_cast<pid_t>(std::atol(std::string(words[i - 1]).c_str()));
      if (pid > 0) return pid;
    }
  }
  return 0;
}

std::string LockedByWords(pid_t holder) {
  return holder > 0 ? "locked by process " + std::to_string(holder) : "locked by another program";
}

void LockForRewrite(const HeldDirectory& dir) {
  int waited = WaitForLock(dir.fd, LockKind::kExclusive, kLockNoticeSeconds);
  if (waited != 0) {
    NoteSubject(Subject::kListDirectory, DosDirectoryOf(dir.dosPath), dir.path);
    ClearHostError();
    WriteErrorLine("lock", Subject::kListDirectory, WaitingWords(LockHolder(dir.fd)));
    waited = WaitForLock(dir.fd, LockKind::kExclusive, kLockLimitSeconds - kLockNoticeSeconds);
  }
  if (waited != 0) {
    // The list has not been looked at yet: nothing is lost.
    NoteHostReason(GivenUpWords(LockHolder(dir.fd)));
    Raise(kPermissionDenied, kSiteListDirectoryLock);
  }
  RememberLock(dir.fd);
}

int LockForCompanion(const HeldDirectory& dir, LockKind kind, std::string_view program,
                     std::string_view shownDir, std::string& failure) {
  if (WaitForLock(dir.fd, kind, kLockNoticeSeconds) == 0) return 0;
  CompanionFailure(program,
                   "lock " + std::string(shownDir) + ": " + WaitingWords(LockHolder(dir.fd)), 0);
  if (WaitForLock(dir.fd, kind, kLockLimitSeconds - kLockNoticeSeconds) == 0) return 0;
  failure = GivenUpWords(LockHolder(dir.fd));
  return EWOULDBLOCK;
}

int LockForLook(const HeldDirectory& dir, std::string_view program, std::string_view shownDir,
                std::string& failure) {
  return LockForCompanion(dir, LockKind::kShared, program, shownDir, failure);
}

void ForgetDirectoryLock(int fd) {
  for (int& slot : locked) {
    if (slot == fd) slot = -1;
  }
}

void ReleaseDirectoryLocks() {
  for (int& slot : locked) {
    if (slot >= 0) flock(slot, LOCK_UN);
    slot = -1;
  }
}
