// What a Debian user reaches for first on the companions: --version and
// --help answer on standard output with status 0, whatever else is on the
// command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace {

TEST(Companions, VersionAndHelpAnswerOnStandardOutput) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string outBegins;
  };
  const std::vector<Case> cases = {
      {TALLYMAN_CHECK_BIN, {"--version"}, "tallyman-check 1.06\n"},
      {TALLYMAN_TOP_BIN, {"--version"}, "tallyman-top 1.06\n"},
      {TALLYMAN_CHECK_BIN, {"--help"}, "usage: tallyman-check [--tsv] LOGFILE\n"},
      {TALLYMAN_TOP_BIN, {"--help"}, "usage: tallyman-top [-n N]"},
      {TALLYMAN_CHECK_BIN, {"-h"}, "usage: tallyman-check"},
      {TALLYMAN_TOP_BIN, {"-n", "5", "-h", "/nowhere"}, "usage: tallyman-top"},
      {TALLYMAN_BINKD_BIN, {"--version"}, "tallyman-binkd 1.06\n"},
      {TALLYMAN_BINKD_BIN, {"--areas", "/nowhere", "--help"}, "usage: tallyman-binkd --areas"},
  };
  for (const Case& c : cases) {
    ToolOptions options;
    options.program = c.program;
    options.args = c.args;
    ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, 0) << c.outBegins;
    EXPECT_EQ(run.out.substr(0, c.outBegins.size()), c.outBegins);
    EXPECT_EQ(run.err, "") << c.outBegins;
  }
}

}  // namespace
