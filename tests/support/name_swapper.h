// A board user who swaps two names of a board as fast as the system lets
// him, the attack on every check made before an open: between the look and
// the open, a directory becomes a link or a FIFO and back.
#pragma once

#include <sys/types.h>

#include <string>

// Starts, as nobody, a loop that exchanges `a` and `b` with
// renameat2(RENAME_EXCHANGE), and returns once it has made 100 swaps: its
// pid, or -1 when the board user could not swap them.
pid_t StartSwapping(const std::string& a, const std::string& b);

// Kills the loop and waits for it. The names may stand either way round.
void StopSwapping(pid_t swapper);
