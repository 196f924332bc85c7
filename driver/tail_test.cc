/*
 * Checks the joining of the arguments and the cutting of the log name by their exact results.
 */
#include "driver/tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandTail, ArgumentsJoinWithOneBlank) {
  char program[] = "tallyman", a[] = "  c:\\fd\\fd.log", b[] = "old";
  char* argv[] = {program, a, b, nullptr};
  EXPECT_EQ(JoinCommandTail(3, argv), "  c:\\fd\\fd.log old");
  EXPECT_EQ(JoinCommandTail(1, argv), "");
}

TEST(CommandTail, LogNameIsTheFirstWordUpperCased) {
  // In the last case the blanks are skipped and the CR ends the text at once, so start equals end
  // and the name is empty although an x follows.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"    ", ""},
      {"   c:\\fd\\fd.log old", "C:\\FD\\FD.LOG"},
      {"\tc:\\fd.log", "\tC:\\FD.LOG"},
      {"a\tb c", "A\tB"},
      {"/?", "/?"},
      {"-h", "-H"},
      {"caf\x82.log", "CAF\x82.LOG"},
      {"x.log\ry.log", "X.LOG"},
      {"  \r x", ""},
  };
  for (const auto& [tail, name] : cases) EXPECT_EQ(LogNameFromTail(tail), name) << tail;
}

}  // namespace
