// Runs any program of the machine the way a shell script or cron would: the
// after-mail-session script, the emulator, sh with commands from the manual
// page. Standard output and standard error are kept apart.
//
//   ProgramOptions options;
//   options.argv = {"/bin/sh", "-c", "mv 'FILES.$$$' FILES.BBS"};
//   options.cwd = board.Host("FILES");
//   ProgramRun run = RunProgram(options);
//   EXPECT_EQ(run.status, 0) << run.err;
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProgramOptions {
  std::vector<std::string> argv;                         // argv[0] is a path or found on PATH
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) a clean one
  std::string cwd;           // working directory; empty for the current one
  int timeoutSeconds = 120;  // a run still going then is killed with its whole process group
  int user = -1;             // when not -1, the run is this user's (uid and gid), without groups
};

struct ProgramRun {
  std::string out;         // every byte written to standard output
  std::string err;         // and to standard error
  int status = -1;         // exit status, or 128 + signal number
  bool timedOut = false;   // killed after options.timeoutSeconds
  bool signalled = false;  // RunProgramSignalled sent its signal
};

// The clean environment every run starts from: PATH=/usr/bin:/bin, LANG=C,
// HOME=/nonexistent. Standard input is /dev/null; the program runs in a
// process group of its own.
ProgramRun RunProgram(const ProgramOptions& options);

// The same run, stopped from outside as a service manager or a kill would:
// `signal` goes to its whole process group as soon as `when` says so (it is
// asked about every millisecond while the program runs).
ProgramRun RunProgramSignalled(const ProgramOptions& options, int signal,
                               const std::function<bool()>& when);

// The directory of the built tallyman, for a PATH that finds it.
std::string ToolDirectory();
