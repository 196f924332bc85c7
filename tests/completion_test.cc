// The bash completion the package installs: bash loads it, and each program's
// completion function, the one `complete -p` names, gives the replies a user
// expects for the words typed so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"

namespace {

// Loads the completion into a bash without start-up files, sets the words as
// bash would (the last is the word being completed) and calls the function
// registered for the command; prints COMPREPLY, one reply a line.
constexpr char kComplete[] = R"(
source "$1" || exit 3
registered=$(complete -p "$2") || exit 4
func=${registered#*-F }
func=${func%% *}
shift
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$func" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

std::vector<std::string> Replies(const std::string& out) {
  std::vector<std::string> replies;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) replies.push_back(line);
  }
  std::sort(replies.begin(), replies.end());
  return replies;
}

TEST(Completion, EachProgramCompletesWhatItTakes) {
  TempDir dir;
  WriteFileBytes(dir / "FD.LOG", "");
  WriteFileBytes(dir / "FD1.LOG", "");
  WriteFileBytes(dir / "FILES/FILES.BBS", "");
  WriteFileBytes(dir / "skip.lst", "");
  WriteFileBytes(dir / "old logs*/FD.LOG", "");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> replies;  // in byte order
  };
  const std::vector<Case> cases = {
      {{"tallyman", "FD"}, {"FD.LOG", "FD1.LOG"}},
      {{"tallyman", "FD.LOG", ""}, {}},    // one log only
      {{"tallyman", "o"}, {"old logs*"}},  // one reply, neither split nor expanded
      {{"tallyman-check", "--t"}, {"--tsv"}},
      {{"tallyman-check", "--"}, {"--", "--help", "--tsv", "--version"}},
      {{"tallyman-check", "--tsv", "F"}, {"FD.LOG", "FD1.LOG", "FILES"}},
      {{"tallyman-check", "--", "--"}, {}},  // after "--" no option, and no such file
      {{"tallyman-top", "-"}, {"--", "--exclude", "--format", "--help", "--version", "-n"}},
      {{"tallyman-top", "--format", ""}, {"ansi", "cp437", "text"}},
      {{"tallyman-top", "--format", "=", "a"}, {"ansi"}},
      {{"tallyman-top", "--format", "="}, {"ansi", "cp437", "text"}},
      {{"tallyman-top", "--format=c"}, {"--format=cp437"}},
      {{"tallyman-top", "--exclude", "s"}, {"skip.lst"}},
      {{"tallyman-top", "--exclude", "=", "s"}, {"skip.lst"}},
      {{"tallyman-top", "--exclude=s"}, {"--exclude=skip.lst"}},
      {{"tallyman-top", "-n", ""}, {}},
      {{"tallyman-top", "-n", "5", "FI"}, {"FILES"}},
      {{"tallyman-binkd", "--a"}, {"--areas"}},
      {{"tallyman-binkd", "--areas", "F"}, {"FILES"}},  // directories only
      {{"tallyman-binkd", "--areas=F"}, {"--areas=FILES"}},
      {{"tallyman-binkd", "--state", "=", "s"}, {"skip.lst"}},
      {{"tallyman-binkd", "--r"}, {"--restart-from"}},
      {{"tallyman-binkd", "--restart-from", "FD"}, {"FD.LOG", "FD1.LOG"}},
      {{"tallyman-binkd", "--dry-run", "FD."}, {"FD.LOG"}},
  };
  for (const Case& c : cases) {
    ProgramOptions options;
    options.argv = {"bash",
                    "--norc",
                    "--noprofile",
                    "-c",
                    kComplete,
                    "bash",
                    std::string(TALLYMAN_SOURCE_DIR) + "/packaging/tallyman.bash-completion"};
    options.argv.insert(options.argv.end(), c.words.begin(), c.words.end());
    options.cwd = dir.path();
    ProgramRun run = RunProgram(options);
    std::string typed;
    for (const std::string& word : c.words) typed += "'" + word + "' ";
    EXPECT_EQ(run.status, 0) << typed << run.err;
    EXPECT_EQ(run.err, "") << typed;
    EXPECT_EQ(Replies(run.out), c.replies) << typed << "\n" << run.out;
  }
}

}  // namespace
