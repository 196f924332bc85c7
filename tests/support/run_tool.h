// Runs the built programs as a user would, on real files, and captures what
// they write to standard output and standard error.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// In a child about to run the program: takes on the options' user and limits.
// False when that cannot be done.
bool TakeOnUserAndLimits(const ToolOptions& options);

// An unprivileged user for the tests that need one (nobody).
constexpr int kNobody = 65534;

// Runs the program (tallyman unless told) with standard input, output and error on pipes.
ToolRun RunTool(const ToolOptions& options);
ToolRun RunTool(std::vector<std::string> args);

// A fresh directory under $TMPDIR, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers; WriteFileBytes makes the parent directories.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

// A text with NUL characters in it, taken whole from a literal.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// The real lists of board archives in ../shared/data, beside the repository.
// A clone without that folder has none: a test that reads DataFile begins with
//   if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
// SharedDataMissing is "" when the folder is there, else the reason to skip.
std::string SharedDataMissing();
std::string DataFile(const std::string& name);
