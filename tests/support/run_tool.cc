/*
 * Turns ToolOptions into a child's setup and arguments, launches it, and either collects its
 * output to the end or hands back the pid. RunTool and StartTool share SetupOf and ArgvOf and
 * differ in the descriptors they add.
 */
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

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
  // The parent must drop its copies of the child's ends: while it held a write end open, that
  // output pipe would never reach end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  Collected collected = CollectPipes(inPipe[1], options.input, outPipe[0], errPipe[0]);
  ToolRun run;
  run.out = std::move(collected.out);
  run.err = std::move(collected.err);
  // Reaped only after the pipes are drained, since a child blocked on a full pipe would never
  // exit.
  run.status = WaitFor(pid);
  return run;
}

pid_t StartTool(const ToolOptions& options, int outFd) {
  ChildSetup setup = SetupOf(options);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) throw std::runtime_error("cannot open /dev/null");
  setup.in = null;
  setup.out = outFd;
  // outFd stays open here; closing it is left to the caller.
  setup.err = outFd;
  const pid_t pid = Launch(setup, ArgvOf(options));
  close(null);
  return pid;
}
