/*
 * Forks a child that exchanges two names without end, and reports back through a pipe once the
 * swapping is under way.
 */
#include "tests/support/name_swapper.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "tests/support/launch.h"

pid_t StartSwapping(const std::string& a, const std::string& b) {
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return -1;
  ChildSetup setup;
  setup.user = kNobody;
  const pid_t swapper = LaunchBody(setup, [&] {
    for (long swaps = 0;; ++swaps) {
      if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return 1;
      if (swaps == 100 && write(started[1], "s", 1) != 1) return 1;
    }
  });
  // The parent's write end must go first: if the child ends early, the read then sees end of file
  // instead of blocking.
  close(started[1]);
  char byte;
  const bool swapping = read(started[0], &byte, 1) == 1;
  close(started[0]);
  if (swapping) return swapper;
  StopSwapping(swapper);
  return -1;
}

void StopSwapping(pid_t swapper) {
  kill(swapper, SIGKILL);
  WaitFor(swapper);
}
