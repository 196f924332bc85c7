// Runs the built programs as a user would, on real files, and captures what
// they write to standard output and standard error.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/launch.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_dir.h"

struct ToolRun {
  std::string out;  // every byte written to standard output
  std::string err;  // every byte written to standard error
  int status = -1;  // exit status, or 128 + signal number
};

struct ToolOptions {
  std::vector<std::string> args;                         // the arguments after the program name
  std::vector<std::pair<std::string, std::string>> env;  // added to a clean environment
  std::string cwd;    // working directory; empty for the current one
  std::string input;  // standard input (a pipe)
  int user = -1;      // when not -1, the run is this user's (uid and gid), without groups
  std::vector<std::pair<int, long>> limits;  // resource limits (RLIMIT_..., soft and hard)
  std::string program = TALLYMAN_BIN;        // the built program to run
};

// The child's setup and argument vector for a run of these options: a clean
// environment (PATH=/usr/bin:/bin, LANG=C) with options.env added.
ChildSetup SetupOf(const ToolOptions& options);
std::vector<std::string> ArgvOf(const ToolOptions& options);

// Runs the program (tallyman unless told) with standard input, output and error on pipes.
ToolRun RunTool(const ToolOptions& options);
ToolRun RunTool(std::vector<std::string> args);

// Starts a run with standard input from /dev/null and standard output and
// error on `outFd`, for a test that lets it run while it does something else;
// WaitFor (launch.h) ends it.
pid_t StartTool(const ToolOptions& options, int outFd);

// A text with NUL characters in it, taken whole from a literal.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}
