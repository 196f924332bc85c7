#include "tests/support/launch.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// The environment's "NAME=value" strings and the pointers to them, made
// before the fork so that the child allocates nothing.
struct EnvironmentBlock {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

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
  for (std::string& entry : block.strings) block.pointers.push_back(entry.data());
  block.pointers.push_back(nullptr);
  return block;
}

bool TakeOnUser(int user) {
  const auto id = static_cast<uid_t>(user);
  return setgroups(0, nullptr) == 0 && setresgid(id, id, id) == 0 && setresuid(id, id, id) == 0;
}

// In the child: the steps of the setup in order. `closeOthers` closes every
// descriptor above standard error first, so that the limits are the child's own.
bool TakeOn(const ChildSetup& setup, EnvironmentBlock& env, bool closeOthers) {
  if (setup.terminal >= 0) {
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
  for (const auto& [resource, value] : setup.limits) {
    const struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (setrlimit(resource, &limit) != 0) return false;
  }
  if (setup.user >= 0 && !TakeOnUser(setup.user)) return false;
  if (!setup.env.empty()) environ = env.pointers.data();
  return true;
}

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
  if (!TakeOn(setup, env, true)) _exit(kSetupFailed);
  execvp(args[0], args.data());
  _exit(kExecFailed);
}

pid_t LaunchBody(const ChildSetup& setup, const std::function<int()>& body) {
  EnvironmentBlock env = BlockOf(setup.env);
  const pid_t pid = Fork(setup);
  if (pid > 0) return pid;
  if (!TakeOn(setup, env, false)) _exit(kSetupFailed);
  _exit(body() & 0xFF);
}

void ExecProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(kExecFailed);
}

int WaitFor(pid_t pid, struct rusage* usage) {
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool DropToPlainUser() { return geteuid() != 0 || TakeOnUser(kNobody); }

int InChildAsPlainUser(const std::function<int()>& body) {
  ChildSetup setup;
  if (geteuid() == 0) setup.user = kNobody;
  const pid_t child = LaunchBody(setup, body);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) >= kSetupFailed ? -1 : WEXITSTATUS(status);
}
