/*
 * Starts child processes, feeds and reads their pipes and waits for them. Launch and LaunchBody
 * prepare the environment, fork, and let the child go through TakeOn before it executes a program
 * or runs a function; the child reports a failed step by its exit status alone. With pipes,
 * CollectPipes has to run before WaitFor, since a child stuck on a full pipe does not exit.
 */
#include "tests/support/launch.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

// The environment's "NAME=value" strings and the pointers to them, made
// before the fork so that the child allocates nothing.
struct EnvironmentBlock {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

// A later value replaces an earlier one in its place: A=1, B=2, A=3 gives A=3, B=2.
EnvironmentBlock BlockOf(const Environment& env) {
  Environment merged;
  for (const auto& [key, value] : env) {
    bool replaced = false;
    for (auto& entry : merged) {
      if (entry.first == key) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) merged.emplace_back(key, value);
  }
  EnvironmentBlock block;
  for (const auto& [key, value] : merged) block.strings.push_back(key + "=" + value);
  // Only once all strings are in: a growing vector moves them, and pointers into short ones would
  // dangle.
  for (std::string& entry : block.strings) block.pointers.push_back(entry.data());
  block.pointers.push_back(nullptr);
  return block;
}

// The user goes last, since without root the groups can no longer be changed.
bool TakeOnUser(int user) {
  const auto id = static_cast<uid_t>(user);
  return setgroups(0, nullptr) == 0 && setresgid(id, id, id) == 0 && setresuid(id, id, id) == 0;
}

// In the child: the steps of the setup in order. `closeOthers` closes every
// descriptor above standard error first, so that the limits are the child's own.
bool TakeOn(const ChildSetup& setup, EnvironmentBlock& env, bool closeOthers) {
  if (setup.terminal >= 0) {
    // Only a session leader can take a controlling terminal. setsid makes a process group as well,
    // so setpgid is left out on this branch.
    if (setsid() < 0 || ioctl(setup.terminal, TIOCSCTTY, 0) != 0) return false;
    for (int fd = 0; fd <= 2; ++fd) {
      if (dup2(setup.terminal, fd) < 0) return false;
    }
  } else if (setup.ownGroup && setpgid(0, 0) != 0) {
    return false;
  }
  const int standard[3] = {setup.in, setup.out, setup.err};
  for (int fd = 0; fd <= 2; ++fd) {
    if (standard[fd] >= 0 && dup2(standard[fd], fd) < 0) return false;
  }
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) return false;
  if (closeOthers) close_range(3, ~0U, 0);
  // Before the change of user: raising a hard limit needs root.
  for (const auto& [resource, value] : setup.limits) {
    const struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (setrlimit(resource, &limit) != 0) return false;
  }
  if (setup.user >= 0 && !TakeOnUser(setup.user)) return false;
  if (!setup.env.empty()) environ = env.pointers.data();
  return true;
}

// With a terminal the parent must not make the group, since setsid fails in a group leader.
// Otherwise the result of its setpgid is ignored: the call fails once the child has executed its
// program, but by then the child has made the group itself.
pid_t Fork(const ChildSetup& setup) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  // Both sides make the group, so that it stands before either goes on.
  if (pid > 0 && setup.ownGroup && setup.terminal < 0) setpgid(pid, pid);
  return pid;
}

}  // namespace

pid_t Launch(const ChildSetup& setup, const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::invalid_argument("Launch without a program");
  EnvironmentBlock env = BlockOf(setup.env);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = Fork(setup);
  if (pid > 0) return pid;
  // _exit leaves alone the exit handlers and unflushed stdio buffers copied from the parent.
  if (!TakeOn(setup, env, true)) _exit(kSetupFailed);
  execvp(args[0], args.data());
  _exit(kExecFailed);
}

pid_t LaunchBody(const ChildSetup& setup, const std::function<int()>& body) {
  EnvironmentBlock env = BlockOf(setup.env);
  const pid_t pid = Fork(setup);
  if (pid > 0) return pid;
  if (!TakeOn(setup, env, false)) _exit(kSetupFailed);
  // Only the low eight bits reach the parent: 256 arrives as 0, -1 as 255.
  _exit(body() & 0xFF);
}

void ExecProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(kExecFailed);
}

// Takes over the descriptors and closes them all before it returns; -1 stands for none. A negative
// timeoutMs sets no limit.
Collected CollectPipes(int in, std::string_view input, int out, int err, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t written = 0;
  if (in >= 0 && input.empty()) {
    close(in);
    in = -1;
  }
  // A blocking write of a long input could wait for a child that itself waits for its output to be
  // read.
  if (in >= 0) fcntl(in, F_SETFL, O_NONBLOCK);
  Collected collected;
  char buffer[65536];
  // Each output is read to its end; poll passes over a closed one (-1).
  auto drain = [&buffer](int& fd, short events, std::string& text) {
    // After a hang-up the pipe can still hold bytes, so only a read of 0 or a real error closes
    // it.
    if (fd < 0 || !(events & (POLLIN | POLLHUP | POLLERR))) return;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fd);
      fd = -1;
    }
  };
  while (out >= 0 || err >= 0) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        collected.timedOut = true;
        break;
      }
      wait = static_cast<int>(left);
    }
    struct pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    if (poll(fds, in >= 0 ? 3 : 2, wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write(in, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // Closing gives the child its end of input; an error other than a full pipe or a signal
      // gives up the rest.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(in);
        in = -1;
      }
    }
    drain(out, fds[0].revents, collected.out);
    drain(err, fds[1].revents, collected.err);
  }
  for (const int fd : {in, out, err}) {
    if (fd >= 0) close(fd);
  }
  return collected;
}

int WaitFor(pid_t pid, struct rusage* usage) {
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by SIGKILL (9) gives 137, as in a shell.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool DropToPlainUser() { return geteuid() != 0 || TakeOnUser(kNobody); }

int InChildAsPlainUser(const std::function<int()>& body) {
  ChildSetup setup;
  if (geteuid() == 0) setup.user = kNobody;
  const pid_t child = LaunchBody(setup, body);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  // The body's results have to stay below kSetupFailed, or they count as a failure.
  return WEXITSTATUS(status) >= kSetupFailed ? -1 : WEXITSTATUS(status);
}
