// Starting a process for the tests. A child takes on a setup (its standard
// files or a terminal, working directory, environment, user and limits) and
// then runs a program or a piece of the test's own code. Every way the tests
// start a process builds on this: on pipes (run_tool.h), on files under
// strace (faults.h), as a script would (run_program.h), on a pseudo-terminal
// (pty_screen.h), and a body run as a plain user.
//
//   ChildSetup setup;
//   setup.out = file;
//   setup.env = {{"PATH", "/usr/bin:/bin"}};
//   int status = WaitFor(Launch(setup, {"/bin/sh", "-c", "echo hi"}));
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The unprivileged user the tests drop to (nobody), as user and group.
constexpr uid_t kNobody = 65534;

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ChildSetup {
  // A terminal that becomes the child's controlling terminal, in a session
  // of its own, and its standard input, output and error; -1 for none.
  int terminal = -1;
  // Descriptors that become standard input, output and error (after the
  // terminal's); -1 leaves the one the child has.
  int in = -1, out = -1, err = -1;
  std::string cwd;  // working directory; empty for the test's own
  // The child's whole environment, a later entry replacing an earlier one of
  // the same name; empty keeps the test's own.
  Environment env;
  int user = -1;  // when not -1, the child is this user (uid and gid), without groups
  std::vector<std::pair<int, long>> limits;  // resource limits (RLIMIT_..., soft and hard)
  // A process group of its own, that a test can end whole (a child on a
  // terminal has one: its session's).
  bool ownGroup = false;
};

// The exit status of a child whose setup could not be taken on, and of one
// whose program could not be run.
constexpr int kSetupFailed = 126;
constexpr int kExecFailed = 127;

// Starts `argv` (argv[0] a path, or a name looked up on the child's PATH) in
// a child with this setup. Nothing else the test has open reaches the program.
pid_t Launch(const ChildSetup& setup, const std::vector<std::string>& argv);

// Runs `body` in a child with this setup; the child ends with the body's
// result (0 to 255). The body may also end the child itself.
pid_t LaunchBody(const ChildSetup& setup, const std::function<int()>& body);

// In a child that took on its setup: replaces it with `argv`, or ends it with kExecFailed.
[[noreturn]] void ExecProgram(const std::vector<std::string>& argv);

// What a child wrote to its standard output and error through pipes.
struct Collected {
  std::string out;
  std::string err;
  bool timedOut = false;  // the time was up before both pipes ended
};

// Writes `input` to the pipe `in` (-1 for none) while it reads the pipes
// `out` and `err` to their ends, all at once, so that no pipe fills and
// stalls the child; closes all three. With `timeoutMs` of 0 or more it stops
// when that time has passed, and says so.
Collected CollectPipes(int in, std::string_view input, int out, int err, int timeoutMs = -1);

// Waits for a started child: its exit status, or 128 + signal number.
// `usage`, when given, receives the resources it used.
int WaitFor(pid_t pid, struct rusage* usage = nullptr);

// In a child process: gives up root's rights for good, for those of nobody.
// False when that failed; a plain user keeps its own and gets true.
bool DropToPlainUser();

// For tests of what a plain user is refused (root is refused nothing): the
// body's result (0 to 125) as run in a child as a plain user, nobody when the
// test is root; -1 when the child could not drop its rights or did not end by itself.
int InChildAsPlainUser(const std::function<int()>& body);
