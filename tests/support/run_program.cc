#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "tests/support/launch.h"

namespace {

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

ProgramRun RunProgram(const ProgramOptions& options) {
  if (options.argv.empty()) throw std::invalid_argument("RunProgram without a program");
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) throw std::runtime_error("cannot open /dev/null");
  ChildSetup setup;
  setup.in = null;
  setup.out = outPipe[1];
  setup.err = errPipe[1];
  setup.cwd = options.cwd;
  setup.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C"}, {"HOME", "/nonexistent"}};
  setup.env.insert(setup.env.end(), options.env.begin(), options.env.end());
  setup.user = options.user;
  // A group of its own, so that a timeout ends the program and all it started.
  setup.ownGroup = true;
  const pid_t pid = Launch(setup, options.argv);
  close(null);
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramRun run;
  const long long deadline = NowMs() + options.timeoutSeconds * 1000LL;
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int openPipes = 2;
  char buffer[65536];
  while (openPipes > 0) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      run.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(r));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (const auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  // Wait for the program's end without reaping it, so that its group cannot
  // be taken by another process yet; whatever it left running there goes too.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  kill(-pid, SIGKILL);
  run.status = WaitFor(pid);
  return run;
}

std::string ToolDirectory() { return std::filesystem::path(TALLYMAN_BIN).parent_path(); }
