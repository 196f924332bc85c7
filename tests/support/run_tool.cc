#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

ChildSetup SetupOf(const ToolOptions& options) {
  ChildSetup setup;
  setup.cwd = options.cwd;
  setup.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C"}};
  setup.env.insert(setup.env.end(), options.env.begin(), options.env.end());
  setup.user = options.user;
  setup.limits = options.limits;
  return setup;
}

std::vector<std::string> ArgvOf(const ToolOptions& options) {
  std::vector<std::string> argv = {options.program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  return argv;
}

ToolRun RunTool(std::vector<std::string> args) {
  ToolOptions options;
  options.args = std::move(args);
  return RunTool(options);
}

ToolRun RunTool(const ToolOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      pipe2(inPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  ChildSetup setup = SetupOf(options);
  setup.in = inPipe[0];
  setup.out = outPipe[1];
  setup.err = errPipe[1];
  const pid_t pid = Launch(setup, ArgvOf(options));
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Feed the input and drain the output together, so neither pipe can fill and stall.
  size_t written = 0;
  if (options.input.empty()) {
    close(inPipe[1]);
    inPipe[1] = -1;
  } else {
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }
  ToolRun run;
  char buffer[65536];
  int outFd = outPipe[0], errFd = errPipe[0];
  while (outFd >= 0 || errFd >= 0) {
    struct pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
    int n = poll(fds, inPipe[1] >= 0 ? 3 : 2, -1);
    if (n < 0) continue;
    if (inPipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(inPipe[1], options.input.data() + written, options.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 || written == options.input.size()) {
        close(inPipe[1]);
        inPipe[1] = -1;
      }
    }
    // Each output is read to its end; poll passes over a closed one (-1).
    auto drain = [&buffer](int& fd, short events, std::string& text) {
      if (fd < 0 || !(events & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t r = read(fd, buffer, sizeof buffer);
      if (r > 0) {
        text.append(buffer, static_cast<size_t>(r));
      } else {
        close(fd);
        fd = -1;
      }
    };
    drain(outFd, fds[0].revents, run.out);
    drain(errFd, fds[1].revents, run.err);
  }
  if (inPipe[1] >= 0) close(inPipe[1]);
  run.status = WaitFor(pid);
  return run;
}

pid_t StartTool(const ToolOptions& options, int outFd) {
  ChildSetup setup = SetupOf(options);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) throw std::runtime_error("cannot open /dev/null");
  setup.in = null;
  setup.out = outFd;
  setup.err = outFd;
  const pid_t pid = Launch(setup, ArgvOf(options));
  close(null);
  return pid;
}

std::string SharedDataMissing() {
  struct stat st;
  if (stat(TALLYMAN_DATA_DIR, &st) == 0 && S_ISDIR(st.st_mode)) return "";
  return std::string("the real lists of ") + TALLYMAN_DATA_DIR +
         " are not there (a clone with nothing beside it); CI has them";
}

std::string DataFile(const std::string& name) {
  return ReadFileBytes(std::string(TALLYMAN_DATA_DIR) + "/" + name);
}
