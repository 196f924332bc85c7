// An outsider who locks a directory: any local user who may read a board
// directory can hold its lock with flock(1), and no run may wait for ever.
#pragma once

#include <sys/types.h>

#include <string>

// `flock -x DIR sleep SECONDS` as the board user (nobody, when the test is
// root), started once it holds the lock. Its sleep holds the lock too: the
// test ends them both with EndOutsider.
pid_t LockAsOutsider(const std::string& dir, int seconds);

void EndOutsider(pid_t holder);
