/*
 * Holds a directory's lock from another process by running flock(1) around a sleep, and ends the
 * two together.
 */
#include "tests/support/outsider_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/launch.h"

pid_t LockAsOutsider(const std::string& dir, int seconds) {
  ChildSetup setup;
  setup.env = {{"PATH", "/usr/bin:/bin"}};
  if (geteuid() == 0) setup.user = kNobody;
  setup.ownGroup = true;
  const pid_t holder = Launch(setup, {"flock", "-x", dir, "sleep", std::to_string(seconds)});
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Probes without blocking: getting the lock means the holder has none yet, so it is released at
  // once and tried again 10 ms later.
  for (int i = 0; i < 1000 && flock(fd, LOCK_EX | LOCK_NB) == 0; ++i) {
    flock(fd, LOCK_UN);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd);
  return holder;
}

void EndOutsider(pid_t holder) {
  kill(-holder, SIGKILL);
  WaitFor(holder);
}
