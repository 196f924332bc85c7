/*
 * Runs whole command lines through ParseTopOptions, first those it must take, in their separate
 * and joined spellings, then those it must refuse with a message.
 */
#include "top/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
  bool ok;
  TopOptions options;
  std::string error;
};

Parsed Parse(std::vector<const char*> args) {
  // The parser starts at index 1, so a program name has to fill index 0.
  args.insert(args.begin(), "tallyman-top");
  Parsed parsed;
  parsed.ok =
      ParseTopOptions(static_cast<int>(args.size()), args.data(), parsed.options, parsed.error);
  return parsed;
}

TEST(TopOptions, ReadsTheCommandLine) {
  Parsed plain = Parse({"/srv/bbs/FILES"});
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.options.count, 10u);
  EXPECT_EQ(plain.options.format, BulletinFormat::kText);
  EXPECT_EQ(plain.options.paths, std::vector<std::string>{"/srv/bbs/FILES"});

  Parsed all = Parse({"-n", "25", "--exclude", "ex.lst", "--format", "cp437", "a", "b"});
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.options.count, 25u);
  EXPECT_EQ(all.options.excludeFile, "ex.lst");
  EXPECT_EQ(all.options.format, BulletinFormat::kCp437);
  EXPECT_EQ(all.options.paths, (std::vector<std::string>{"a", "b"}));

  // After "--" an argument is a path even with a "-" in front, as "-dir" shows.
  Parsed joined = Parse({"-n3", "--format=ansi", "--exclude=x", "--", "-dir"});
  ASSERT_TRUE(joined.ok) << joined.error;
  EXPECT_EQ(joined.options.count, 3u);
  EXPECT_EQ(joined.options.format, BulletinFormat::kAnsi);
  EXPECT_EQ(joined.options.excludeFile, "x");
  EXPECT_EQ(joined.options.paths, std::vector<std::string>{"-dir"});
}

TEST(TopOptions, RefusesWhatItDoesNotKnow) {
  // "100001" has six digits, so it passes the length check and fails the range, one above
  // kMostFiles. "-n" after "a" has no argument left for its value, and the empty line fails for
  // want of a path.
  const std::vector<std::vector<const char*>> bad = {
      {},          {"-n", "0", "a"},          {"-n", "ten", "a"}, {"-n", "100001", "a"},
      {"a", "-n"}, {"--format", "html", "a"}, {"--exclude"},      {"--top", "a"},
      {"-x", "a"},
  };
  for (const auto& args : bad) {
    Parsed parsed = Parse(args);
    EXPECT_FALSE(parsed.ok) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(parsed.error.empty());
  }
}

}  // namespace
