// For tests of what a plain user is refused: root is refused nothing, so as
// root the test's body runs in a child that has dropped to the unprivileged
// user nobody; as a plain user it runs in a child as that user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

constexpr uid_t kNobodyId = 65534;

// In a child process: drops root's rights for good, to those of nobody.
// False when that failed; a plain user keeps its own and gets true.
inline bool DropToPlainUser() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setresgid(kNobodyId, kNobodyId, kNobodyId) == 0 &&
         setresuid(kNobodyId, kNobodyId, kNobodyId) == 0;
}

// The body's result (0 to 254) as run in a child as a plain user, or -1 when
// the child could not drop its rights or did not end by itself.
inline int InChildAsPlainUser(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(DropToPlainUser() ? body() & 0xFF : 255);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}
