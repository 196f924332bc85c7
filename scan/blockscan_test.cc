#include "scan/blockscan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/log_lines.h"
#include "tests/support/vector_widths.h"

// For the messages of failed checks.
void PrintTo(const MarkedLine& line, std::ostream* out) {
  *out << "[" << line.start << ", " << line.end << ")";
}

namespace {

// The text as the walk reads it: the line end before it in front, and 64
// characters of room behind it.
struct Text {
  explicit Text(const std::string& text, char before = '\n')
      : size(text.size()), bytes(before + text + std::string(64, 'x')) {}
  const char* data() const { return bytes.data() + 1; }
  size_t size;
  std::string bytes;
};

// The whole lines of a text without NULs and Ctrl-Z, by the reading rules: a
// CR ends a line unless a LF of the line comes right before it, and takes a
// LF right after it along. The marked ones, and how many there are in all.
struct RuleLines {
  std::vector<MarkedLine> marked;
  size_t whole = 0;
};

RuleLines ByTheRules(const std::string& text) {
  RuleLines lines;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    while (i < text.size() && !(text[i] == '\r' && !(i > start && text[i - 1] == '\n'))) ++i;
    if (i == text.size()) break;  // the last line has no CR: not whole
    if (text[start] == '*') {
      lines.marked.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(i)});
    }
    ++lines.whole;
    ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

// Log-like lines with CR LF ends, a CR alone now and then, many of them
// marked, some longer than a block and a few longer than the first look for
// their end.
std::string CleanLog(std::mt19937& random, size_t size) {
  std::string text;
  while (text.size() < size) {
    if (random() % 3 != 0) text += '*';
    const size_t length = random() % 50 == 0 ? 64 + random() % 3000 : random() % 90;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
    text += random() % 10 == 0 ? "\r" : "\r\n";
  }
  return text;
}

TEST(BlockScan, EveryKernelFindsTheMarkedLinesOfCleanText) {
  std::mt19937 random(1989);
  const std::string log = CleanLog(random, 200000);
  const RuleLines expected = ByTheRules(log);
  const Text text(log);
  for (VectorWidth width : VectorWidthsHere()) {
    WidthInUse use(width);
    std::vector<MarkedLine> found;
    std::vector<MarkedLine> room(kMarkedLinesRoom);
    size_t lines = 0;
    size_t from = 0;
    while (from < text.size) {
      const MarkedLines ahead = FindMarkedLines(text.data(), from, text.size, room.data());
      // Clean text is never left to the rules: the walk goes to the end of its stretch.
      ASSERT_EQ(ahead.looked, std::min(text.size, from + kStretch)) << WidthName(width);
      found.insert(found.end(), room.begin(), room.begin() + static_cast<long>(ahead.count));
      lines += ahead.lineEnds;
      if (ahead.passed == from) break;  // the last line, not whole
      from = ahead.passed;
    }
    EXPECT_EQ(found, expected.marked) << WidthName(width);
    EXPECT_EQ(lines, expected.whole) << WidthName(width);
  }
}

// The lines FindLinesToJudge walks through a whole text, stretch by stretch.
std::vector<std::string> LinesToJudge(const Text& text) {
  std::vector<std::string> found;
  std::vector<MarkedLine> room(kMarkedLinesRoom);
  size_t from = 0;
  while (from < text.size) {
    const MarkedLines ahead = FindLinesToJudge(text.data(), from, text.size, room.data());
    for (size_t i = 0; i < ahead.count; ++i) {
      found.emplace_back(text.data() + room[i].start, room[i].end - room[i].start);
    }
    if (ahead.passed == from) break;
    from = ahead.passed;
  }
  return found;
}

TEST(BlockScan, EveryKernelHandsOnTheMarkedLinesTheLineFilterMayNotSkip) {
  // Lines of a log, each with whether it must be handed on: requests, lines
  // of no layout (short ones among them) and a BADREQ.TXT that is not at the
  // end, which only the full look finds; not the lines told at once.
  struct Kind {
    bool handedOn;
    std::string (*line)(LogLayout layout);
  };
  const Kind kinds[] = {
      {true, [](LogLayout l) { return SentLine("C:\\FILES\\UTIL\\PKZ204G.EXE", l); }},
      {true, [](LogLayout l) { return SentLine("c:\\files\\a.zip", l, "sENT"); }},
      {true, [](LogLayout l) { return SentLine("", l); }},
      {false, [](LogLayout l) { return SentLine("C:\\FD\\OUTBOUND\\0000FFFF.PKT", l); }},
      {false, [](LogLayout l) { return SentLine("C:\\FD\\OUTBOUND\\0000FFFF.TU0", l); }},
      {false, [](LogLayout l) { return SentLine("C:\\FD\\badreq.txt", l); }},
      {true, [](LogLayout l) { return SentLine("C:\\BADREQ.TXT\\A.ZIP", l); }},
      {false, [](LogLayout l) { return SentLine("", l).substr(0, 16) + "Rcvd 3A5C66CC.MO1"; }},
      {false, [](LogLayout l) { return SentLine("", l).substr(0, 14); }},
      {true, [](LogLayout) { return std::string("* 12 Jan 14x03:12  Sent C:\\A.ZIP"); }},
      {true, [](LogLayout) { return std::string("*"); }},
      {true, [](LogLayout) { return std::string("* 12 Jan 14"); }},
  };
  std::mt19937 random(2024);
  std::string log;
  std::vector<std::string> expected;
  while (log.size() < 100000) {
    if (random() % 3 == 0) {
      log += "  12 Jan 14:03:12  CPS: 1580 (45734 bytes)";
    } else {
      const Kind& kind = kinds[random() % std::size(kinds)];
      const std::string line = kind.line(random() % 2 ? LogLayout::k199 : LogLayout::k199b);
      if (kind.handedOn) expected.push_back(line);
      log += line;
    }
    log += random() % 8 == 0 ? "\r" : "\r\n";
  }
  const Text text(log);
  for (VectorWidth width : VectorWidthsHere()) {
    WidthInUse use(width);
    EXPECT_EQ(LinesToJudge(text), expected) << WidthName(width);
  }
}

struct StopCase {
  const char* name;
  std::string text;
  size_t looked;  // the start of the block left to the rules, npos for none
};

TEST(BlockScan, EveryKernelLeavesBlocksWithNulCtrlZOrALooseLfToTheRules) {
  const std::string lines(128, 'a');  // two blocks, no line end
  std::string crlf;
  while (crlf.size() < 2000) crlf += "*abc\r\n";
  const std::vector<StopCase> cases = {
      {"NUL in the first block", std::string("*a\r\n\0b\r\n", 8) + lines, 0},
      {"Ctrl-Z in the second block", crlf.substr(0, 100) + "\x1A" + crlf, 64},
      {"loose LF in the third block", crlf.substr(0, 130) + "x\ny" + crlf, 128},
      {"LF CR in the second block", crlf.substr(0, 70) + "\n\r" + crlf, 64},
      // Far enough in for the blocks before it to be passed in runs.
      {"NUL in the 18th block", crlf.substr(0, 17 * 64) + std::string(1, '\0') + crlf, 17 * 64},
      {"loose LF in the 23rd block", crlf.substr(0, 22 * 64 + 8) + "\n" + crlf, 22 * 64},
      {"LF of a CR LF across two blocks is not loose", crlf.substr(0, 63) + "\r\n" + crlf,
       std::string::npos},
  };
  for (VectorWidth width : VectorWidthsHere()) {
    WidthInUse use(width);
    for (const StopCase& c : cases) {
      const Text text(c.text);
      std::vector<MarkedLine> room(kMarkedLinesRoom);
      const MarkedLines ahead = FindMarkedLines(text.data(), 0, text.size, room.data());
      const size_t expectedLooked = std::min(c.looked, text.size);
      EXPECT_EQ(ahead.looked, expectedLooked) << WidthName(width) << ": " << c.name;
      EXPECT_LE(ahead.passed, ahead.looked) << WidthName(width) << ": " << c.name;
      // What it passes is whole lines, and the marked ones are those of the rules.
      const RuleLines expected = ByTheRules(c.text.substr(0, ahead.passed));
      EXPECT_EQ(
          std::vector<MarkedLine>(room.begin(), room.begin() + static_cast<long>(ahead.count)),
          expected.marked)
          << WidthName(width) << ": " << c.name;
      EXPECT_EQ(ahead.lineEnds, expected.whole) << WidthName(width) << ": " << c.name;
    }
  }
}

TEST(BlockScan, TheWalkStartsAfterTheLineEndItIsTold) {
  // At the buffer's start, a LF there goes with a CR before it, or is loose.
  const std::string lines = "\n*a\r\n*b\r\n";
  const Text afterCrText(lines, '\r'), afterLfText(lines, '\n');
  for (VectorWidth width : VectorWidthsHere()) {
    WidthInUse use(width);
    std::vector<MarkedLine> room(kMarkedLinesRoom);
    const MarkedLines afterCr = FindMarkedLines(afterCrText.data(), 0, lines.size(), room.data());
    EXPECT_EQ(afterCr.count, 2u) << WidthName(width);
    EXPECT_EQ(afterCr.passed, lines.size()) << WidthName(width);
    const MarkedLines afterLf = FindMarkedLines(afterLfText.data(), 0, lines.size(), room.data());
    EXPECT_EQ(afterLf.looked, 0u) << WidthName(width);
    EXPECT_EQ(afterLf.count, 0u) << WidthName(width);
  }
}

TEST(BlockScan, KernelsFindNulOrCtrlZAlike) {
  std::mt19937 random(2001);
  for (int round = 0; round < 200; ++round) {
    std::string data(1 + random() % 1000, 'a');
    const size_t at = random() % (data.size() + 200);
    if (at < data.size()) data[at] = round % 2 ? '\0' : '\x1A';
    for (VectorWidth width : VectorWidthsHere()) {
      WidthInUse use(width);
      EXPECT_EQ(FindNulOrCtrlZ(data.data(), data.size()), std::min(at, data.size()))
          << WidthName(width) << ", round " << round;
    }
  }
}

}  // namespace
