/*
 * Runs the line reader over temporary files, in one of its ways of reading at a time, and compares
 * the lines collected with expected ones. Those are written by hand or come from ReferenceLines, a
 * slow model that works one character at a time, so that random texts from a fixed seed can be
 * checked too. Several tests repeat the comparison at the widths VectorWidthsHere gives, because
 * the width must not change what is read. Lines over the length limit are read in a child process,
 * which has to exit with status 2.
 */
#include "scan/linereader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/fileops_raise.h"
#include "scan/blockscan.h"
#include "tests/support/first_difference.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_widths.h"

namespace {

// A file in a fresh temporary directory, removed at the end of the test.
class TextFile {
 public:
  // The default member initializers have run by the time this body does, so path_ is already set.
  explicit TextFile(const std::string& bytes) { WriteFileBytes(path_, bytes); }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  std::string path_ = dir_ / "text";
};

// Takes a file already made, so that a death test can create it in the parent process and read it
// in the child.
std::vector<std::string> ReadAllLines(const TextFile& file) {
  FileHandle handle = OpenForReading({.path = file.path()}, kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  std::vector<std::string> lines;
  while (!AtEndOfText(reader)) lines.emplace_back(ReadTextLine(reader));
  CloseFile(handle, kSiteLogClose);
  return lines;
}

std::vector<std::string> ReadAllLines(const std::string& bytes) {
  // The temporary TextFile lives until the call has returned, so the file is still there while it
  // is read.
  return ReadAllLines(TextFile(bytes));
}

// The reading rules written out one character at a time, as a reference.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
  // NULs are dropped and the text cut at the first Ctrl-Z before any line is looked for. A NUL
  // between CR and LF therefore cannot part them: a, CR, NUL, LF, b gives the lines "a" and "b".
  std::string stream;
  for (char c : bytes) {
    if (c == 0x1A) break;
    if (c != 0) stream += c;
  }
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < stream.size()) {
    std::string line;
    bool ended = false;
    while (i < stream.size()) {
      char c = stream[i++];
      // A CR directly after a LF kept in the line is an ordinary character. In "a\n\rb\rc" the
      // first CR stays in the line and the second ends it, which gives "a\n\rb" and "c".
      if (c == '\r' && !(!line.empty() && line.back() == '\n')) {
        // Takes one LF at most: of "a\r\n\n" the second LF is left over and becomes the line "\n".
        if (i < stream.size() && stream[i] == '\n') ++i;
        ended = true;
        break;
      }
      line += c;
    }
    (void)ended;
    // Reached after a CR and also when the text runs out, so a last line without a line end
    // counts. After a final CR LF the outer loop is not entered again, and no empty line is added.
    lines.push_back(line);
  }
  return lines;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(LineReader, ReadsByTheRules) {
  // Cases with a NUL give their length, since a string made from a bare literal would stop at the
  // NUL. Literals are split after \x1A because a hex escape takes in every hex digit that follows,
  // such as the "abc" of the second case.
  const std::vector<ReadCase> cases = {
      {"empty file", "", {}},
      {"Ctrl-Z first",
       std::string("\x1A"
                   "abc\r\n"),
       {}},
      {"CR LF lines", "a\r\nb\r\n", {"a", "b"}},
      {"last line without line end", "a\r\nb", {"a", "b"}},
      {"CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"LF alone is part of the line", "a\n b\n", {"a\n b\n"}},
      {"two CRs give an empty line", "a\r\r\nb", {"a", "", "b"}},
      {"CR after a LF of the line is ordinary", "a\n\rb\rc", {"a\n\rb", "c"}},
      {"a second LF starts the next line", "a\r\n\n", {"a", "\n"}},
      {"NULs are dropped", std::string("a\0b\r\n", 5), {"ab"}},
      {"only NULs", std::string("\0\0", 2), {}},
      {"NUL between CR and LF", std::string("a\r\0\nb", 5), {"a", "b"}},
      {"Ctrl-Z in the middle ends the file",
       std::string("ab\x1A"
                   "cd\r\nef\r\n"),
       {"ab"}},
      {"CR at the very start", "\r\nx", {"", "x"}},
  };
  for (VectorWidth width : VectorWidthsHere()) {
    const WidthInUse use(width);
    for (const auto& c : cases) {
      EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << c.name << ", " << WidthName(width);
    }
  }
}

// A byte of a random text: mostly a lower-case letter, one in `oneIn` drawn from `special`.
char RandomByte(std::mt19937& random, unsigned oneIn, std::string_view special) {
  // The draw is even over the positions of `special`, so a character listed there twice comes
  // twice as often.
  return random() % oneIn == 0 ? special[random() % special.size()]
                               : static_cast<char>('a' + random() % 26);
}

TEST(LineReader, AgreesWithTheRulesAcrossBlockBoundaries) {
  constexpr unsigned kSeed = 1994;
  std::mt19937 random(kSeed);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '*', '\r', 'x'};
  for (int round = 0; round < 12; ++round) {
    size_t size = 1000 + random() % 900000;
    std::string bytes(size, 'a');
    // Mostly short lines, with the odd long run so that lines straddle blocks.
    for (char& byte : bytes) {
      // The view is given its size because the array holds a NUL and has no terminator.
      byte = RandomByte(random, 50, std::string_view(alphabet, sizeof alphabet));
      // Together with the CRs of the alphabet, two in eight of one byte in 50, this makes about 3
      // bytes in 100 a CR, or one in some 33.
      if (random() % 40 == 0) byte = '\r';
    }
    // Puts the Ctrl-Z in the second half, so that a long text is still read before it. The index
    // stays in range for odd sizes too: with 1001 it is at most 500 + 499 = 999.
    if (round % 3 == 0) bytes[size / 2 + random() % (size / 2)] = 0x1A;
    const std::vector<std::string> expected = ReferenceLines(bytes);
    for (VectorWidth width : VectorWidthsHere()) {
      const WidthInUse use(width);
      EXPECT_TRUE(SameLines(ReadAllLines(bytes), expected))
          << "round " << round << " of seed " << kSeed << ", " << WidthName(width);
    }
  }
}

// The marked lines as the log scan meets them, unmarked ones passed over unseen.
std::vector<std::string> ReadMarkedLines(const TextFile& file) {
  FileHandle handle = OpenForReading({.path = file.path()}, kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  std::vector<std::string> lines;
  for (;;) {
    // The end has to be tested after this call and not before it, since passing over the last
    // lines can itself reach the end.
    SkipUnmarkedLines(reader);
    if (AtEndOfText(reader)) break;
    std::string line(ReadTextLine(reader));
    // An unmarked line the skip stops at is read and dropped here without harm, whereas a marked
    // line it passed over would be missing from the result.
    if (!line.empty() && line[0] == '*') lines.push_back(line);
  }
  CloseFile(handle, kSiteLogClose);
  return lines;
}

std::vector<std::string> ReadMarkedLines(const std::string& bytes) {
  return ReadMarkedLines(TextFile(bytes));
}

TEST(LineReader, PassingOverUnmarkedLinesMissesNoMarkedOne) {
  constexpr unsigned kSeed = 2012;
  std::mt19937 random(kSeed);
  // The Ctrl-Z stands last, so that a view of the first 7 characters leaves it out.
  const char alphabet[] = {'*', '*', '\r', '\n', '\0', '+', '\r', '\x1A'};
  for (int round = 0; round < 12; ++round) {
    size_t size = 1000 + random() % 700000;
    std::string bytes(size, 'a');
    // A Ctrl-Z in every third round only.
    for (char& byte : bytes)
      byte = RandomByte(random, 12, std::string_view(alphabet, round % 3 == 0 ? 8 : 7));
    std::vector<std::string> marked;
    for (const auto& line : ReferenceLines(bytes)) {
      if (!line.empty() && line[0] == '*') marked.push_back(line);
    }
    EXPECT_TRUE(SameLines(ReadMarkedLines(bytes), marked))
        << "round " << round << " of seed " << kSeed;
  }
}

TEST(LineReaderDeathTest, AnUnmarkedLineTooLongIsNotPassedOver) {
  // The file is made here: the child that dies leaves its removal to this process.
  const TextFile file("+" + std::string(40000, 'x') + "\r\n*x\r\n");
  // The long line has no mark and its text would be dropped anyway; the length limit must hold for
  // it all the same.
  EXPECT_EXIT(ReadMarkedLines(file), testing::ExitedWithCode(2), "");
}

// The marked lines as the log scan reads them, at one vector width, each
// after its line number and a colon.
std::vector<std::string> ScanMarkedLines(const TextFile& file, VectorWidth width) {
  const WidthInUse use(width);
  EXPECT_TRUE(use.ok());
  FileHandle handle = OpenForReading({.path = file.path()}, kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  std::vector<std::string> lines;
  // The argument's type picks the reader's own ReadMarkedLines here, not the helpers above. An
  // empty batch ends the loop, and the number and text of each line are taken before the next
  // batch is asked for.
  for (std::span<const MarkedLine> marked; !(marked = ReadMarkedLines(reader)).empty();) {
    for (const MarkedLine& line : marked) {
      lines.push_back(std::to_string(LineNumberOf(reader, line)) + ":" +
                      std::string(MarkedLineText(reader, line)));
    }
  }
  CloseFile(handle, kSiteLogClose);
  return lines;
}

std::vector<std::string> ScanMarkedLines(const std::string& bytes, VectorWidth width) {
  return ScanMarkedLines(TextFile(bytes), width);
}

// The marked lines of the reading rules, numbered as ScanMarkedLines numbers them.
std::vector<std::string> NumberedMarkedLines(const std::string& bytes) {
  std::vector<std::string> marked;
  const std::vector<std::string> lines = ReferenceLines(bytes);
  // Empty and unmarked lines count as well. "+a\r\n*b\r\r\n\r*c\r\n" has the lines "+a", "*b", two
  // empty ones and "*c", so the marked ones are numbers 2 and 5.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '*') {
      marked.push_back(std::to_string(i + 1) + ":" + lines[i]);
    }
  }
  return marked;
}

TEST(LineReader, TheScanNumbersEachMarkedLineAsTheRulesEndLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> marked;
  };
  // Longer than a look ahead of the walk; and more lines than a buffer holds.
  const std::string longLine = "+" + std::string(20000, 'a') + "\r\n";
  std::string manyLines;
  for (int i = 0; i < 8000; ++i) manyLines += "+" + std::string(40, 'a') + "\r\n";
  const std::vector<Case> cases = {
      {"CR LF, CR alone, empty lines", "+a\r\n*b\r\r\n\r*c\r\n", {"2:*b", "5:*c"}},
      {"a CR right after a LF of the line ends no line", "+a\n\r*c\r\n*d\r\n", {"2:*d"}},
      {"a NUL is no character", std::string("+a\0\r\n*\0b\r\n*c", 12), {"2:*b", "3:*c"}},
      {"lines before and after a long line",
       "+a\r\n" + longLine + "*b\r\n" + longLine + "*c",
       {"3:*b", "5:*c"}},
      {"marked lines in the second buffer",
       "*a\r\n" + manyLines + "*b\r\n" + manyLines + "*c\r\n",
       {"1:*a", "8002:*b", "16003:*c"}},
  };
  for (const Case& c : cases) {
    // Holds the reference itself to the handwritten lines, so that a mistake in it is told apart
    // from one in the scan.
    EXPECT_EQ(NumberedMarkedLines(c.bytes), c.marked) << c.name << ": the reference";
    for (VectorWidth width : VectorWidthsHere()) {
      EXPECT_EQ(ScanMarkedLines(c.bytes, width), c.marked) << c.name << ", " << WidthName(width);
    }
  }
}

TEST(LineReader, TheScanMeetsTheMarkedLinesOfTheRulesWithEveryKernel) {
  constexpr unsigned kSeed = 1999;
  std::mt19937 random(kSeed);
  // Log-like lines with CR LF ends, most of them marked, some longer than a
  // block; from round 4 on with NULs, Ctrl-Z, loose LFs and LF CR pairs
  // strewn in, more in every round.
  const char* odd[] = {"\0", "\n", "\n\r", "\r", "\x1A"};
  for (int round = 0; round < 10; ++round) {
    std::string bytes;
    const size_t size = 300000 + random() % 600000;
    while (bytes.size() < size) {
      if (random() % 4 != 0) bytes += '*';
      // One line in 40 gets 100 to 5099 letters, the others 0 to 79.
      const size_t length = random() % 40 == 0 ? 100 + random() % 5000 : random() % 80;
      for (size_t i = 0; i < length; ++i) {
        // The chance rises from one in 10,000 in round 4 to one in 4,444 in round 9. Testing the
        // round first also keeps round 0 from dividing by zero.
        if (round >= 4 && random() % static_cast<unsigned>(40000 / round) == 0) {
          // The Ctrl-Z is last in `odd` and can be drawn only in rounds 6 and 9; elsewhere it
          // would cut the text short.
          const char* c = odd[random() % (round % 3 == 0 ? 5 : 4)];
          // As a C string the NUL entry has length 0, so its one character is asked for
          // explicitly.
          bytes.append(c, c[0] == 0 ? 1 : std::string_view(c).size());
        } else {
          bytes += static_cast<char>('a' + random() % 26);
        }
      }
      bytes += "\r\n";
    }
    const std::vector<std::string> marked = NumberedMarkedLines(bytes);
    for (VectorWidth width : VectorWidthsHere()) {
      EXPECT_TRUE(SameLines(ScanMarkedLines(bytes, width), marked))
          << "round " << round << " of seed " << kSeed << ", " << WidthName(width);
    }
  }
}

TEST(LineReaderDeathTest, TheScanEndsTheRunAtALineTooLong) {
  // The long line is tried with and without a mark, as neither kind may get past the limit.
  for (const char* mark : {"*", "+"}) {
    // The file is made here: the child that dies leaves its removal to this process.
    const TextFile file("*a\r\n" + (mark + std::string(40000, 'x')) + "\r\n*b\r\n");
    EXPECT_EXIT(ScanMarkedLines(file, WidestVectorWidth()), testing::ExitedWithCode(2), "") << mark;
  }
}

// The lines as the list copy reads them: sub-lines split at each LF, put back
// together; no piece but a partial one holds a LF.
std::vector<std::string> ReadLinesInPieces(const std::string& bytes, size_t limit) {
  TextFile file(bytes);
  FileHandle handle = OpenForReading({.path = file.path()}, kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  std::vector<std::string> lines;
  while (!AtEndOfText(reader)) {
    std::string line;
    for (;;) {
      Piece piece = ReadPiece(reader, limit, true);
      EXPECT_EQ(piece.text.find('\n'), std::string_view::npos);
      line += piece.text;
      // A partial piece leaves its line unfinished, so the next is joined on directly. A sub-line
      // comes without the LF that ended it, which is put back; any other end completes the line.
      if (piece.end == PieceEnd::kPartial) continue;
      if (piece.end != PieceEnd::kSubLine) break;
      line += '\n';
    }
    lines.push_back(line);
  }
  CloseFile(handle, kSiteLogClose);
  return lines;
}

TEST(LineReader, SubLinesPutTogetherGiveTheLines) {
  constexpr unsigned kSeed = 1706;
  std::mt19937 random(kSeed);
  const char alphabet[] = {'\n', '\n', '\r', '\0', 'x', '\r', '\x1A'};
  for (int round = 0; round < 12; ++round) {
    size_t size = 1000 + random() % 700000;
    std::string bytes(size, 'a');
    for (char& byte : bytes)
      byte = RandomByte(random, 15, std::string_view(alphabet, round % 3 == 0 ? 7 : 6));
    const std::vector<std::string> expected = ReferenceLines(bytes);
    for (VectorWidth width : VectorWidthsHere()) {
      const WidthInUse use(width);
      // Odd rounds ask for pieces of at most 7, even rounds allow the longest text there can be;
      // both must add up to the same lines.
      EXPECT_TRUE(SameLines(ReadLinesInPieces(bytes, round % 2 ? 7 : 32767), expected))
          << "round " << round << " of seed " << kSeed << ", " << WidthName(width);
    }
  }
}

TEST(LineReader, HoldsALineOf32767Characters) {
  // Exactly kMaxText characters; the CR LF after them does not count towards the limit.
  std::string longest(32767, 'x');
  EXPECT_EQ(ReadAllLines(longest + "\r\nend"), (std::vector<std::string>{longest, "end"}));
}

TEST(LineReaderDeathTest, ALongerLineIsAnIllegalFunctionCall) {
  // One character over the limit, the shortest line that must end the run.
  std::string tooLong(32768, 'x');
  const TextFile file(tooLong + "\r\n");
  EXPECT_EXIT(ReadAllLines(file), testing::ExitedWithCode(2), "");
}

}  // namespace
