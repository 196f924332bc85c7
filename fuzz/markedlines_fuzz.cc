// The log scan's reading of marked lines over arbitrary bytes, with each of
// the kernels: the lines ReadMarkedLines hands out are exactly the lines of
// the reference reading that begin with "*", in order, each with its number;
// and when the reader passes over the lines CHECKLINE surely skips, it hands
// out those lines in order, each with its number, but for some CHECKLINE
// skips.
//
// Input: a control byte, a parameter byte, then the file's bytes.
//   control bits 0-1: the vector width (portable, SSE2, AVX2, or the widest
//     there is; one the processor lacks gives the widest)
//   control bit 2: filler before the bytes, so that they straddle the end of
//     the reader's first buffer: log-like CR LF lines, a third of them
//     marked, cut anywhere
//   control bits 3-7 and the parameter: the filler's length
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu/vectorwidth.h"
#include "dosfs/dostext.h"
#include "dosfs/fileops_raise.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/memfile.h"
#include "scan/blockscan.h"
#include "scan/checkline.h"
#include "scan/linereader.h"
#include "tests/support/textref.h"

namespace {

// The reader's first buffer holds kLineReaderBuffer characters; the filler
// ends within a few kilobytes of it.
constexpr size_t kReaderBuffer = kLineReaderBuffer;
constexpr size_t kFillerLine = 50;  // 48 characters and CR LF

std::string FillerLine(size_t i) {
  std::string line(kFillerLine - 2, 'a' + static_cast<char>(i % 26));
  if (i % 3 == 0) line[0] = '*';
  return line;
}

const std::string& FillerLines() {
  static const std::string lines = [] {
    std::string text;
    for (size_t i = 0; text.size() < kReaderBuffer + 4096; ++i) text += FillerLine(i) + "\r\n";
    return text;
  }();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile file;
  const auto [control, parameter, text] = ReadReaderInput(data, size);

  const VectorWidth widths[] = {VectorWidth::kPortable, VectorWidth::kSse2, VectorWidth::kAvx2,
                                WidestVectorWidth()};
  if (!UseVectorWidth(widths[control & 3])) UseVectorWidth(WidestVectorWidth());

  // The bytes, and the marked lines the rules read from them; the filler's
  // whole lines are known without reading them again.
  std::string bytes;
  std::vector<std::pair<size_t, std::string>> expected;  // line number, text
  size_t whole = 0;
  if ((control & 4) != 0) {
    const size_t fillerSize = kReaderBuffer - 2048 + size_t{parameter} * 16 + (control >> 3);
    whole = fillerSize / kFillerLine * kFillerLine;
    bytes = FillerLines().substr(0, fillerSize);
    for (size_t i = 0; i < whole / kFillerLine; ++i) {
      if (i % 3 == 0) expected.emplace_back(i + 1, FillerLine(i));
    }
  }
  bytes += text;
  size_t number = whole / kFillerLine;
  for (const RefLine& line : RefLines(std::string_view(bytes).substr(whole))) {
    if (line.text.size() > kMaxText) return 0;  // ends the run by design
    ++number;
    if (!line.text.empty() && line.text[0] == '*') expected.emplace_back(number, line.text);
  }

  file.Fill(bytes);
  for (const bool judgedOnly : {false, true}) {
    FileHandle handle = OpenForReading({.path = file.path()}, kSiteLogOpen);
    LineReader reader;
    StartLineReader(reader, handle, kSiteLogRead);
    reader.ahead.judgedOnly = judgedOnly;
    size_t next = 0;
    Request request;
    for (std::span<const MarkedLine> marked; !(marked = ReadMarkedLines(reader)).empty();) {
      for (const MarkedLine& line : marked) {
        const size_t lineNumber = LineNumberOf(reader, line);
        // Passed over: lines CHECKLINE skips.
        for (; judgedOnly && next < expected.size() && expected[next].first < lineNumber; ++next) {
          Check(CHECKLINE(expected[next].second, request) == LineVerdict::kSkip);
        }
        Check(next < expected.size());
        Check(MarkedLineText(reader, line) == expected[next].second);
        Check(lineNumber == expected[next].first);
        ++next;
      }
    }
    for (; judgedOnly && next < expected.size(); ++next) {
      Check(CHECKLINE(expected[next].second, request) == LineVerdict::kSkip);
    }
    Check(next == expected.size());
    CloseFile(handle, kSiteLogClose);
  }
  UseVectorWidth(WidestVectorWidth());
  return 0;
}
