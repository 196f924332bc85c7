// The README shows the companions at work on the sample board: every example
// given as "    $ COMMAND" with its output below it is run and must print
// exactly that output, so the README cannot drift from the programs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace {

struct Example {
  std::string command;
  std::string output;
};

// The examples of the README: a line "    $ COMMAND", then its output, the
// indented lines up to the next line that is not indented.
std::vector<Example> ReadmeExamples() {
  std::istringstream lines(ReadFileBytes(std::string(TALLYMAN_SOURCE_DIR) + "/README.md"));
  std::vector<Example> examples;
  std::string line;
  bool inExample = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("    $ ")) {
      examples.push_back({line.substr(6), ""});
      inExample = true;
    } else if (inExample && line.starts_with("    ")) {
      examples.back().output += line.substr(4) + "\n";
    } else {
      inExample = false;
    }
  }
  return examples;
}

// The command with the programs of this build in place of their names.
std::string WithBuiltPrograms(std::string command) {
  const std::pair<std::string, std::string> programs[] = {
      {"tallyman-check ", std::string(TALLYMAN_CHECK_BIN) + " "},
      {"tallyman-top ", std::string(TALLYMAN_TOP_BIN) + " "},
      {"tallyman-binkd ", std::string(TALLYMAN_BINKD_BIN) + " "},
  };
  for (const auto& [name, path] : programs) {
    for (size_t at = command.find(name); at != std::string::npos;
         at = command.find(name, at + path.size())) {
      command.replace(at, name.size(), path);
    }
  }
  return command;
}

TEST(Readme, TheCompanionExamplesPrintWhatTheReadmeShows) {
  const std::vector<Example> examples = ReadmeExamples();
  size_t companions = 0;
  for (const Example& example : examples) {
    if (example.command.find("tallyman-") == std::string::npos) continue;
    ++companions;
    ToolOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", WithBuiltPrograms(example.command)};
    options.cwd = TALLYMAN_SOURCE_DIR;
    options.env = {{"LC_ALL", "C.UTF-8"}};
    ToolRun run = RunTool(options);
    EXPECT_EQ(run.out, example.output) << example.command << "\n" << run.err;
  }
  // One example of each companion.
  EXPECT_EQ(companions, 3u);
}

}  // namespace
