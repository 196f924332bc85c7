#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

std::string ToolDirectory() { return std::filesystem::path(TALLYMAN_BIN).parent_path(); }
