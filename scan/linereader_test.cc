#include "scan/linereader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "dosfs/dosfile.h"
#include "scan/blockscan.h"

namespace {

// A file in a fresh temporary directory, removed at the end of the test.
class TextFile {
 public:
  explicit TextFile(const std::string& bytes) {
    char dir[] = "/tmp/linereader-XXXXXX";
    dir_ = mkdtemp(dir);
    path_ = dir_ + "/text";
    FILE* f = fopen(path_.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  ~TextFile() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

std::vector<std::string> ReadAllLines(const std::string& bytes) {
  TextFile file(bytes);
  FileHandle handle = OpenForReading(file.path(), kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  std::vector<std::string> lines;
  while (!AtEndOfText(reader)) lines.emplace_back(ReadTextLine(reader));
  CloseFile(handle, kSiteLogClose);
  return lines;
}

// The reading rules written out one character at a time, as a reference.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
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
      if (c == '\r' && !(!line.empty() && line.back() == '\n')) {
        if (i < stream.size() && stream[i] == '\n') ++i;
        ended = true;
        break;
      }
      line += c;
    }
    (void)ended;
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
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << c.name;
  }
}

TEST(LineReader, AgreesWithTheRulesAcrossBlockBoundaries) {
  std::mt19937 random(1994);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '*', '\r', 'x'};
  for (int round = 0; round < 12; ++round) {
    size_t size = 1000 + random() % 900000;
    std::string bytes(size, 'a');
    // Mostly short lines, with the odd long run so that lines straddle blocks.
    for (size_t i = 0; i < size; ++i) {
      bytes[i] = random() % 50 == 0 ? alphabet[random() % sizeof alphabet] : 'a' + random() % 26;
      if (random() % 40 == 0) bytes[i] = '\r';
    }
    if (round % 3 == 0) bytes[size / 2 + random() % (size / 2)] = 0x1A;
    EXPECT_EQ(ReadAllLines(bytes), ReferenceLines(bytes)) << "round " << round;
  }
}

// The marked lines as the log scan meets them, unmarked ones passed over unseen.
std::vector<std::string> ReadMarkedLines(const std::string& bytes) {
  TextFile file(bytes);
  FileHandle handle = OpenForReading(file.path(), kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  std::vector<std::string> lines;
  for (;;) {
    SkipUnmarkedLines(reader);
    if (AtEndOfText(reader)) break;
    std::string line(ReadTextLine(reader));
    if (!line.empty() && line[0] == '*') lines.push_back(line);
  }
  CloseFile(handle, kSiteLogClose);
  return lines;
}

TEST(LineReader, PassingOverUnmarkedLinesMissesNoMarkedOne) {
  std::mt19937 random(2012);
  const char alphabet[] = {'*', '*', '\r', '\n', '\0', '+', '\r', '\x1A'};
  for (int round = 0; round < 12; ++round) {
    size_t size = 1000 + random() % 700000;
    std::string bytes(size, 'a');
    for (size_t i = 0; i < size; ++i) {
      bytes[i] =
          random() % 12 == 0 ? alphabet[random() % (round % 3 == 0 ? 8 : 7)] : 'a' + random() % 26;
    }
    std::vector<std::string> marked;
    for (const auto& line : ReferenceLines(bytes)) {
      if (!line.empty() && line[0] == '*') marked.push_back(line);
    }
    EXPECT_EQ(ReadMarkedLines(bytes), marked) << "round " << round;
  }
}

TEST(LineReaderDeathTest, AnUnmarkedLineTooLongIsNotPassedOver) {
  EXPECT_EXIT(ReadMarkedLines("+" + std::string(40000, 'x') + "\r\n*x\r\n"),
              testing::ExitedWithCode(2), "");
}

// The marked lines as the log scan reads them, with one kernel.
std::vector<std::string> ScanMarkedLines(const std::string& bytes, BlockKernel kernel) {
  EXPECT_TRUE(UseBlockKernel(kernel));
  TextFile file(bytes);
  FileHandle handle = OpenForReading(file.path(), kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  std::vector<std::string> lines;
  for (std::span<const MarkedLine> marked; !(marked = ReadMarkedLines(reader)).empty();) {
    for (const MarkedLine& line : marked) {
      lines.emplace_back(reader.buffer.get() + line.start, line.end - line.start);
    }
  }
  CloseFile(handle, kSiteLogClose);
  UseBlockKernel(BestBlockKernel());
  return lines;
}

TEST(LineReader, TheScanMeetsTheMarkedLinesOfTheRulesWithEveryKernel) {
  std::mt19937 random(1999);
  // Log-like lines with CR LF ends, most of them marked, some longer than a
  // block; from round 4 on with NULs, Ctrl-Z, loose LFs and LF CR pairs
  // strewn in, more in every round.
  const char* odd[] = {"\0", "\n", "\n\r", "\r", "\x1A"};
  for (int round = 0; round < 10; ++round) {
    std::string bytes;
    const size_t size = 300000 + random() % 600000;
    while (bytes.size() < size) {
      if (random() % 4 != 0) bytes += '*';
      const size_t length = random() % 40 == 0 ? 100 + random() % 5000 : random() % 80;
      for (size_t i = 0; i < length; ++i) {
        if (round >= 4 && random() % (40000 / round) == 0) {
          const char* c = odd[random() % (round % 3 == 0 ? 5 : 4)];
          bytes.append(c, c[0] == 0 ? 1 : std::string_view(c).size());
        } else {
          bytes += static_cast<char>('a' + random() % 26);
        }
      }
      bytes += "\r\n";
    }
    std::vector<std::string> marked;
    for (const auto& line : ReferenceLines(bytes)) {
      if (!line.empty() && line[0] == '*') marked.push_back(line);
    }
    for (BlockKernel kernel : {BlockKernel::kPortable, BlockKernel::kSse2, BlockKernel::kAvx2}) {
      if (!UseBlockKernel(kernel)) continue;
      EXPECT_EQ(ScanMarkedLines(bytes, kernel), marked)
          << "round " << round << ", kernel " << static_cast<int>(kernel);
    }
  }
}

TEST(LineReaderDeathTest, TheScanEndsTheRunAtALineTooLong) {
  for (const char* mark : {"*", "+"}) {
    EXPECT_EXIT(ScanMarkedLines("*a\r\n" + (mark + std::string(40000, 'x')) + "\r\n*b\r\n",
                                BestBlockKernel()),
                testing::ExitedWithCode(2), "")
        << mark;
  }
}

// The lines as the list copy reads them: sub-lines split at each LF, put back
// together; no piece but a partial one holds a LF.
std::vector<std::string> ReadLinesInPieces(const std::string& bytes, size_t limit) {
  TextFile file(bytes);
  FileHandle handle = OpenForReading(file.path(), kSiteLogOpen);
  LineReader reader;
  StartLineReader(reader, handle, kSiteLogRead);
  std::vector<std::string> lines;
  while (!AtEndOfText(reader)) {
    std::string line;
    for (;;) {
      Piece piece = ReadPiece(reader, limit, true);
      EXPECT_EQ(piece.text.find('\n'), std::string_view::npos);
      line += piece.text;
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
  std::mt19937 random(1706);
  const char alphabet[] = {'\n', '\n', '\r', '\0', 'x', '\r', '\x1A'};
  for (int round = 0; round < 12; ++round) {
    size_t size = 1000 + random() % 700000;
    std::string bytes(size, 'a');
    for (size_t i = 0; i < size; ++i) {
      bytes[i] =
          random() % 15 == 0 ? alphabet[random() % (round % 3 == 0 ? 7 : 6)] : 'a' + random() % 26;
    }
    EXPECT_EQ(ReadLinesInPieces(bytes, round % 2 ? 7 : 32767), ReferenceLines(bytes))
        << "round " << round;
  }
}

TEST(LineReader, HoldsALineOf32767Characters) {
  std::string longest(32767, 'x');
  EXPECT_EQ(ReadAllLines(longest + "\r\nend"), (std::vector<std::string>{longest, "end"}));
}

TEST(LineReaderDeathTest, ALongerLineIsAnIllegalFunctionCall) {
  std::string tooLong(32768, 'x');
  EXPECT_EXIT(ReadAllLines(tooLong + "\r\n"), testing::ExitedWithCode(2), "");
}

}  // namespace
