// Real faults for the end-to-end tests: a board whose list directory can lie
// on a small tmpfs of its own (full, or remounted read-only), and runs of
// tallyman under strace with its fault injection.
//
//   Board board;
//   board.PutList("FILES", list);
//   board.PutLog({"C:\\FILES\\A.ZIP"});
//   ToolRun run = RunTraced({"-P", board.List("FILES"), "-e", "inject=write:error=EIO:when=1"},
//                           board.Options());
//   EXPECT_EQ(MaskAddresses(run.out), SignOnBox() + Echo("C:\\FILES\\A.ZIP") +
//                                         Report("Device I/O error"));
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_tool.h"

// The path of strace, or "" when it is not installed.
std::string StracePath();

// A tmpfs mounted with `options` (such as "size=256k") on an existing
// directory, unmounted when the object goes. Mounting needs root: `error` says why it
// could not be done, and the test skips on it.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& dir, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  bool RemountReadOnly();
  // Mounts it again with other options, such as more room ("size=4m").
  bool Remount(const std::string& options);

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

// The immutable or append-only flag (FS_IMMUTABLE_FL, FS_APPEND_FL, as
// chattr +i and +a set them) on a file or directory, taken off again when the
// object goes. Setting it needs root and a file system with such flags:
// `error` says why it could not be done, and the test skips on it.
class InodeFlag {
 public:
  InodeFlag(const std::string& path, long flag);
  ~InodeFlag();
  InodeFlag(const InodeFlag&) = delete;
  InodeFlag& operator=(const InodeFlag&) = delete;

  bool set() const { return set_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  long flag_;
  bool set_ = false;
  std::string error_;
};

// The file `source` mounted on the existing file `target` (a bind mount),
// unmounted when the object goes. Needs root: `error` says why it could not
// be done.
class BindMount {
 public:
  BindMount(const std::string& source, const std::string& target);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string target_;
  bool mounted_ = false;
  std::string error_;
};

// LeakSanitizer cannot work under ptrace: a sanitizer build's run under strace
// goes without it. Every traced run gets this in its environment.
inline const std::pair<std::string, std::string> kTracedRunEnv = {"ASAN_OPTIONS", "detect_leaks=0"};

// Runs options.program (tallyman unless told) under strace -f, adding `straceArgs` (filters,
// -P paths, injections) before the program; strace's own trace goes to
// `traceFile`, or nowhere when it is empty. Standard input is /dev/null,
// standard output and error go to files; `run.out` and `run.err` hold what was
// written there.
ToolRun RunTraced(const std::vector<std::string>& straceArgs, const ToolOptions& options,
                  const std::string& traceFile = "");

// strace's path filters (-P) for calls on these host files: the full path,
// which a call on an open descriptor of the file matches, and the bare name,
// which the calls the rewrite makes by name inside the list's directory match.
std::vector<std::string> TracePaths(const std::vector<std::string>& hostPaths);

// The argument vector of such a run, for a test that starts it itself.
std::vector<std::string> TracedArgv(const std::vector<std::string>& straceArgs,
                                    const std::vector<std::string>& toolArgs,
                                    const std::string& traceFile,
                                    const std::string& program = TALLYMAN_BIN);
