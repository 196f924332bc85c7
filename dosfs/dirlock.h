// The lock on a list's directory. A run of tallyman holds it exclusive from
// before it looks for the list to after the old copy is deleted; the
// companions hold it shared while they look at the directory's lists, so
// that they see a list before or after its rewrite, never during one.
//
// Anyone who may read a directory may lock it, so no wait for the lock
// lasts for ever: once it has lasted kLockNoticeSeconds it is told on
// standard error, and after kLockLimitSeconds it is given up.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "dosfs/helddir.h"

enum class LockKind { kExclusive, kShared };

constexpr int kLockNoticeSeconds = 2;
constexpr int kLockLimitSeconds = 60;

// Waits up to `seconds` for the lock on the open directory `fd`. 0 once it is
// taken, and at once on a file system that has no such locks; EWOULDBLOCK
// when another program still holds it when the time is up.
int WaitForLock(int fd, LockKind kind, int seconds);

// The process that holds a lock on the file open as `fd`, as /proc/locks
// tells it; 0 when the system tells none.
pid_t LockHolder(int fd);

// "locked by process 1234", or "locked by another program" for holder 0.
std::string LockedByWords(pid_t holder);

// tallyman's lock for a rewrite of a list in `dir` (held for a DOS path, or
// not): waits as above, says so in the line of fail/context.h after
// kLockNoticeSeconds, and ends the run with "Permission denied" after
// kLockLimitSeconds. ReleaseDirectory gives the lock up, and so does the
// fatal report.
void LockForRewrite(const HeldDirectory& dir);

// A companion's lock on `dir`, shown as `shownDir`: waits as above and says
// so in a line "PROGRAM: lock DIR: ..." after kLockNoticeSeconds. 0 once it
// is taken; EWOULDBLOCK after kLockLimitSeconds, with `failure` set to the
// words for it.
int LockForCompanion(const HeldDirectory& dir, LockKind kind, std::string_view program,
                     std::string_view shownDir, std::string& failure);

// A companion's lock for a look at the lists in `dir`: LockForCompanion, shared.
int LockForLook(const HeldDirectory& dir, std::string_view program, std::string_view shownDir,
                std::string& failure);

// The descriptor `fd` is about to be closed: its lock goes with it.
void ForgetDirectoryLock(int fd);

// For the fatal report: gives up every lock LockForRewrite took, so that no
// other run waits behind a report's key prompt. Asks for no memory.
void ReleaseDirectoryLocks();
