#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "tests/support/launch.h"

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
  Collected collected = CollectPipes(-1, "", outPipe[0], errPipe[0], options.timeoutSeconds * 1000);
  ProgramRun run;
  run.out = std::move(collected.out);
  run.err = std::move(collected.err);
  run.timedOut = collected.timedOut;
  if (run.timedOut) kill(-pid, SIGKILL);
  // Wait for the program's end without reaping it, so that its group cannot
  // be taken by another process yet; whatever it left running there goes too.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  kill(-pid, SIGKILL);
  run.status = WaitFor(pid);
  return run;
}

namespace {

// A file of no name for what a program writes, read back whole at the end.
int AnonymousFile() {
  const int fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot make a file in /tmp");
  return fd;
}

std::string ReadBack(int fd) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  close(fd);
  return bytes;
}

// True when the child `pid` has ended, without reaping it.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

}  // namespace

ProgramRun RunProgramSignalled(const ProgramOptions& options, int signal,
                               const std::function<bool()>& when) {
  if (options.argv.empty()) throw std::invalid_argument("RunProgramSignalled without a program");
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) throw std::runtime_error("cannot open /dev/null");
  const int out = AnonymousFile(), err = AnonymousFile();
  ChildSetup setup;
  setup.in = null;
  setup.out = out;
  setup.err = err;
  setup.cwd = options.cwd;
  setup.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C"}, {"HOME", "/nonexistent"}};
  setup.env.insert(setup.env.end(), options.env.begin(), options.env.end());
  setup.user = options.user;
  setup.ownGroup = true;
  const pid_t pid = Launch(setup, options.argv);
  close(null);
  ProgramRun run;
  const auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  while (!Ended(pid)) {
    if (!run.signalled && when()) {
      kill(-pid, signal);
      run.signalled = true;
    }
    if (elapsedMs() >= options.timeoutSeconds * 1000L) {
      kill(-pid, SIGKILL);
      run.timedOut = true;
      break;
    }
    usleep(1000);
  }
  // Whatever it left running in its group goes too.
  kill(-pid, SIGKILL);
  run.status = WaitFor(pid);
  run.out = ReadBack(out);
  run.err = ReadBack(err);
  return run;
}

std::string ToolDirectory() { return std::filesystem::path(TALLYMAN_BIN).parent_path(); }
