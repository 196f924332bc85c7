#include "count/plainlines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/vector_widths.h"

// Each test runs at every vector width this processor has; the portable
// width is the byte loop alone, against which the vector searches are held.
class PlainLines : public testing::TestWithParam<VectorWidth> {
 protected:
  void SetUp() override { ASSERT_TRUE(UseVectorWidth(GetParam())); }
  void TearDown() override { UseVectorWidth(WidestVectorWidth()); }
};

INSTANTIATE_TEST_SUITE_P(Widths, PlainLines, testing::ValuesIn(VectorWidthsHere()),
                         [](const testing::TestParamInfo<VectorWidth>& test) {
                           return WidthName(test.param);
                         });

TEST_P(PlainLines, TheStretchEndsAfterTheLastCrLfBeforeAnythingNotPlain) {
  struct Case {
    std::string text;
    size_t end;
    bool irregular;
  };
  const Case cases[] = {
      {"", 0, false},
      {"A.ZIP [1] x\r\nB.ZIP [2] y\r\n", 26, false},
      {"A\r\nB", 3, false},               // a line running on is left out
      {"A\r\nB\r", 3, false},             // a CR whose successor is unknown, too
      {"A\r\n\r\n\r\nB\r\n", 10, false},  // empty lines
      {"A\r\nB\rC\r\n", 3, true},         // a CR without its LF
      {"A\r\nB\nC\r\n", 3, true},         // a LF without its CR
      {"\nA\r\n", 0, true},               // a LF at the very start
      {"A\r\n\nB\r\n", 3, true},          // a LF after a CR LF
      {std::string("A\r\nB\0C\r\n", 8), 3, true},
      {"A\r\nB\x1A\r\n", 3, true},
      {"A\r\nB\r\n\x1A", 6, true},  // a Ctrl-Z as the last character
      {"ABC\rD", 0, true},
  };
  std::vector<uint32_t> starts;
  for (const Case& c : cases) {
    PlainStretch plain = FindPlainLines(c.text.data(), c.text.size(), 'A', starts);
    EXPECT_EQ(plain.end, c.end) << testing::PrintToString(c.text);
    EXPECT_EQ(plain.irregular, c.irregular) << testing::PrintToString(c.text);
  }
}

// The vector search and the byte loop after it must find the same place
// wherever the first character that is not plain lies.
TEST_P(PlainLines, AnyPositionOfTheFirstIrregularCharacterIsFound) {
  std::string text;
  while (text.size() < 400) text += "LINE.ZIP [3] text\r\n";
  for (const char bad : {'\0', '\x1A', '\r', '\n'}) {
    for (size_t at = 0; at < 300; ++at) {
      if (text[at] == '\r' || text[at] == '\n') continue;
      std::string broken = text;
      broken[at] = bad;
      std::vector<uint32_t> starts;
      PlainStretch plain = FindPlainLines(broken.data(), broken.size(), 'L', starts);
      size_t lineStart = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
      size_t expected = lineStart == std::string::npos ? 0 : lineStart + 1;
      EXPECT_TRUE(plain.irregular) << int(bad) << " at " << at;
      EXPECT_EQ(plain.end, expected) << int(bad) << " at " << at;
    }
  }
}

// The starts of the stretch's lines that begin with `first`, by the plain rule.
std::vector<uint32_t> StartsOf(const std::string& text, size_t end, char first) {
  std::vector<uint32_t> starts;
  for (size_t at = 0; at < end; ++at) {
    if ((at == 0 || text[at - 1] == '\n') && text[at] == first)
      starts.push_back(static_cast<unsigned>(at));
  }
  return starts;
}

TEST_P(PlainLines, TheLinesOfTheFirstCharacterAreFoundWhereverTheyLie) {
  std::string filler;
  while (filler.size() < 200) filler += "OTHER.ZIP [1] x\r\n";
  std::mt19937 random(7);
  std::string mixed;
  const char* lines[] = {"A.ZIP [1]\r\n", "AB\r\n", "B.ZIP A\r\n", "\r\n", "XA\r\n"};
  while (mixed.size() < 5000) mixed += lines[random() % 5];
  const std::string cases[] = {
      "A.ZIP [1]\r\n",
      "B.ZIP [1]\r\nA.ZIP [2]\r\n",
      "B.ZIP A.ZIP [1]\r\nXA.ZIP\r\n",  // not at a line's start
      filler + "A.ZIP\r\n",
      filler.substr(0, 16) + "\r\nA.ZIP\r\n",  // behind a vector's last byte
      filler.substr(0, 62) + "\r\nA.ZIP\r\n",
      filler.substr(0, 63) + "\nA.ZIP\r\n",  // a loose LF: the stretch ends before
      filler + "AA.ZIP\r\nA.ZIP\r\nA",       // the last line runs on
      mixed,
      mixed + "A\rA\r\n" + mixed,  // a CR without its LF in the middle
  };
  for (const std::string& text : cases) {
    std::vector<uint32_t> starts;
    PlainStretch plain = FindPlainLines(text.data(), text.size(), 'A', starts);
    EXPECT_EQ(starts, StartsOf(text, plain.end, 'A')) << testing::PrintToString(text.substr(0, 80));
  }
}
