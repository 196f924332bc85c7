#include "count/bumpline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/support/counter_cases.h"

namespace {

// A file name padded with blanks to column 13, as the lines of a list begin.
const std::string kName = "FINE.ZIP     ";

// The lines here are lines of the file whose name runs to the first blank or tab.
size_t NameLength(const std::string& line) {
  return std::min(line.find_first_of(" \t"), line.size());
}

std::string Bumped(const std::string& line) {
  std::string edited = "untouched";
  EXPECT_TRUE(BUMPLINE(line, NameLength(line), edited)) << "line \"" << line << "\"";
  return edited;
}

void ExpectCopiedUnchanged(const std::string& line) {
  std::string edited = "untouched";
  EXPECT_FALSE(BUMPLINE(line, NameLength(line), edited)) << "line \"" << line.substr(0, 80) << "\"";
  EXPECT_EQ(edited, "untouched");
}

TEST(BumpLine, WorkedCases) {
  for (const CounterCase& c : kCounterCases) {
    EXPECT_EQ(Bumped(kName + c.before), kName + c.after) << "before \"" << c.before << "\"";
  }
}

TEST(BumpLine, CounterField) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {kName + "[5 downloads] x", kName + "[6] x"},  // the text before the "]" goes
      {kName + "[\t7\r] x", kName + "[8] x"},
      {kName + "[-5] x", kName + "[4] x"},
      {kName + "[-0.5] x", kName + "[.5] x"},
      {kName + "[[3] x", kName + "[1] x"},
      {kName + "[&H10] x", kName + "[17] x"},
      {kName + "[12%] x", kName + "[13] x"},
      {kName + "[3.4028235E38] x", kName + "[3.402823E+38] x"},  // just below the limit
      {kName + "[1]", kName + "[2]"},
      // The first "]" is searched from column 1: the line is kept from there on.
      {"A]B.ZIP      [5] desc", "A]B.ZIP      [6]B.ZIP      [5] desc"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bumped(c.before), c.after);
}

TEST(BumpLine, NoCounterInColumn14) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"ABCDEFGH.ZIP ", "ABCDEFGH.ZIP [1] "},  // 13 characters: the counter lands in column 14
      {"SHORT.ZIP", "SHORT.ZIP    [1] "},      // fewer: padded with blanks to column 13 first
      {"A.ZIP  ", "A.ZIP        [1] "},
      {kName + " [3] x", kName + "[1]  [3] x"},  // "[" in column 15 after blanks only
  };
  for (const Case& c : cases) EXPECT_EQ(Bumped(c.before), c.after);
}

TEST(BumpLine, WholeLines) {
  for (const CounterCase& c : kLineCases) EXPECT_EQ(Bumped(c.before), c.after) << c.before;
}

// The counter an edit gives a line is the one the next edit raises: no edit
// ever adds a second counter or splits the line.
TEST(BumpLine, LineEditedTwice) {
  const std::string lines[] = {kName + "Fine tool", "A.ZIP", "LHA.EXE\tLHA", "PKZ.EXE x",
                               "COMMANDERKEEN.ZIP"};
  for (const std::string& line : lines) {
    const std::string once = Bumped(line);
    std::string twice = once;
    twice.replace(twice.find("[1]"), 3, "[2]");
    EXPECT_EQ(Bumped(once), twice) << line;
  }
  EXPECT_EQ(Bumped(Bumped("A.ZIP")), "A.ZIP        [2] ");
}

TEST(BumpLine, EditedLineIsCutTo60) {
  std::string description(60 - 16, 'x');
  std::string sixty = kName + "[9]" + description;
  ASSERT_EQ(sixty.size(), 60u);
  EXPECT_EQ(Bumped(sixty), kName + "[10]" + description.substr(0, description.size() - 1));

  std::string plain = kName + std::string(47, 'y');
  ASSERT_EQ(plain.size(), 60u);
  EXPECT_EQ(Bumped(plain), kName + "[1] " + std::string(43, 'y'));

  std::string long_line = kName + "[41] " + std::string(500, 'z');
  EXPECT_EQ(Bumped(long_line), kName + "[42] " + std::string(42, 'z'));

  std::string long_name = "COMMANDERKEEN.ZIP [9] " + std::string(38, 'd');
  ASSERT_EQ(long_name.size(), 60u);
  EXPECT_EQ(Bumped(long_name), "COMMANDERKEEN.ZIP [10] " + std::string(37, 'd'));
  EXPECT_EQ(Bumped("LHA.EXE\t" + std::string(60, 'e')), "LHA.EXE\t[1] " + std::string(48, 'e'));
}

TEST(BumpLine, CounterTextsThatGiveNoCountLeaveTheLine) {
  for (const char* field : {
           "[12 Fine tool",  // "[" in column 14 and no "]" anywhere
           "[1E400] x",      // the double limit
           "[-1E400] x",
           "[1E39] x",  // the single-precision limit of the count
           "[-1E39] x",
           "[3.4028236E38] x",
           "[1.5%] x",
           "[32768%] x",
           "[2147483648&] x",
           "[&H100000000] x",
       }) {
    ExpectCopiedUnchanged(kName + field);
  }
  // The same where the counter follows the name's blanks and tabs.
  for (const char* line : {"ARJ250.EXE [12 Fine tool", "ARJ250.EXE\t[1E39] x",
                           "A]B.EXE [5 x",  // its only "]" stands before the "["
                           "COMMANDERKEEN.ZIP [40000%] x"}) {
    ExpectCopiedUnchanged(line);
  }
}

TEST(BumpLine, ResultPastTheLongestTextLeavesTheLine) {
  constexpr std::size_t kLongest = 32767;
  ExpectCopiedUnchanged(kName + std::string(kLongest - 3 - kName.size(), 'a'));
  EXPECT_EQ(Bumped(kName + std::string(kLongest - 4 - kName.size(), 'a')),
            kName + "[1] " + std::string(43, 'a'));
  ExpectCopiedUnchanged("A.ZIP " + std::string(kLongest - 3 - 6, 'a'));
  EXPECT_EQ(Bumped("A.ZIP " + std::string(kLongest - 4 - 6, 'a')),
            "A.ZIP [1] " + std::string(50, 'a'));

  std::string grows = kName + "[9]";
  grows.resize(kLongest, 'b');
  ExpectCopiedUnchanged(grows);
  std::string same_length = kName + "[10]";
  same_length.resize(kLongest, 'b');
  EXPECT_EQ(Bumped(same_length), kName + "[11]" + std::string(43, 'b'));

  // A line longer than any text: the counter field alone would shrink it, yet
  // it is left as it is.
  std::string too_long = kName + "[" + std::string(kLongest, ' ') + "1]";
  ExpectCopiedUnchanged(too_long);
}

// The text of a whole count below 2^24, worked out in whole numbers: plain up
// to seven digits, else seven digits rounded half up in the exponent form.
std::string WholeCountText(std::uint32_t count) {
  std::string digits = std::to_string(count);
  if (digits.size() <= 7) return digits;
  std::uint32_t scale = 1;
  for (std::size_t i = 7; i < digits.size(); ++i) scale *= 10;
  std::uint32_t kept = count / scale + (count % scale * 2 >= scale ? 1 : 0);
  int exponent = static_cast<int>(digits.size()) - 1;
  if (kept == 10'000'000) {
    kept = 1'000'000;
    ++exponent;
  }
  std::string mantissa = std::to_string(kept);
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  std::string text = mantissa.substr(0, 1);
  if (mantissa.size() > 1) text += "." + mantissa.substr(1);
  return text + "E+" + (exponent < 10 ? "0" : "") + std::to_string(exponent);
}

TEST(BumpLine, WholeCountsCountOnByOne) {
  auto check = [](std::uint32_t n) {
    std::string edited;
    ASSERT_TRUE(BUMPLINE(kName + "[" + std::to_string(n) + "] d", 8, edited));
    ASSERT_EQ(edited, kName + "[" + WholeCountText(n + 1) + "] d") << "count " << n;
  };
  for (std::uint32_t n = 0; n < 100'000; ++n) check(n);
  for (std::uint32_t n = 100'000; n < 16'777'216; n += 37) check(n);
  for (std::uint32_t n = 9'990'000; n < 10'010'000; ++n) check(n);
  for (std::uint32_t n = 16'770'000; n < 16'777'216; ++n) check(n);
}

}  // namespace
