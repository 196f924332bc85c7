// tallyman-top's reading of a list and an exclusion list on arbitrary bytes:
// the files it ranks are the best of a plain reference reading of the files
// with downloads, in the ranking's order; the exclusion patterns are the list's trimmed lines; and
// the bulletin of every format keeps to 79 columns, holds no control byte
// but its line ends (and, in ANSI, its colours), and is valid UTF-8 as text.
//
// Input: a control byte, the exclusion list's length (0 to 63), the
// exclusion list, then the list.
//   control bits 0-3: the ranking's room, 1 to 16
//   control bit 7: a file line of 32,759 to 32,774 characters before the
//     list, around the longest line the program holds (bits 4-6 the offset)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/dostext.h"
#include "dosfs/fileops_try.h"
#include "fuzz/check.h"
#include "fuzz/memfile.h"
#include "tests/support/textref.h"
#include "top/bulletin.h"
#include "top/exclusions.h"
#include "top/listfiles.h"
#include "top/ranking.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> ReferencePatterns(std::string_view bytes) {
  std::vector<std::string> patterns;
  for (const std::string& subLine : RefSubLines(bytes)) {
    const std::string_view pattern = Trimmed(subLine);
    if (!pattern.empty() && pattern[0] != ';') patterns.emplace_back(pattern);
  }
  return patterns;
}

// Every file of the list with a count above 0, read plainly: a file line,
// with the continuation lines that follow it joined to its description by blanks.
std::vector<RankedFile> ReferenceFiles(std::string_view list,
                                       const std::vector<std::string>& excluded) {
  std::vector<RankedFile> files;
  std::vector<std::string> parts;
  bool pending = false;
  size_t lineNumber = 0;
  auto finish = [&] {
    if (!pending) return;
    std::string description;
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      if (!description.empty()) description += ' ';
      description += part;
    }
    files.back().description = description.substr(0, kLongestDescription);
    pending = false;
  };
  for (const std::string& subLine : RefSubLines(list)) {
    ++lineNumber;
    std::string_view name;
    const ListLineKind kind =
        subLine.size() <= kMaxText ? KindOfListLine(subLine, name) : ListLineKind::kOther;
    if (kind == ListLineKind::kContinuation) {
      if (pending) parts.emplace_back(ContinuationText(subLine));
      continue;
    }
    finish();
    if (kind != ListLineKind::kFile || IsExcluded(excluded, name)) continue;
    const float count = CountOfFileLine(subLine, name);
    if (!(count > 0)) continue;  // nobody downloaded it
    RankedFile& file = files.emplace_back();
    file.count = count;
    file.name = name;
    file.line = lineNumber;
    parts.assign(1, std::string(DescriptionOfFileLine(subLine, name)));
    pending = true;
  }
  finish();
  return files;
}

bool SameFile(const RankedFile& a, const RankedFile& b) {
  return a.count == b.count && a.name == b.name && a.description == b.description &&
         a.area == b.area && a.line == b.line;
}

// The code points of one line of UTF-8; aborts on a byte sequence that is not UTF-8.
size_t Utf8Length(std::string_view line) {
  size_t points = 0;
  for (size_t i = 0; i < line.size(); ++points) {
    const auto lead = static_cast<unsigned char>(line[i]);
    size_t more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
    } else {
      Check(lead < 0x80);
    }
    for (size_t k = 1; k <= more; ++k) {
      Check(i + k < line.size() && (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80);
    }
    i += 1 + more;
  }
  return points;
}

std::vector<std::string_view> Lines(std::string_view out, std::string_view end) {
  std::vector<std::string_view> lines;
  while (!out.empty()) {
    const size_t at = out.find(end);
    Check(at != std::string_view::npos);  // every line ends with its line end
    lines.push_back(out.substr(0, at));
    out.remove_prefix(at + end.size());
  }
  return lines;
}

void CheckBulletins(const std::vector<RankedFile>& ranked, size_t room) {
  const std::vector<FoundList> lists = {{"/board/FILES/FILES.BBS", "FILES"}};
  const size_t rows = 3 + std::max<size_t>(ranked.size(), 1);

  const std::string text = FormatBulletin(ranked, lists, room, BulletinFormat::kText);
  const std::vector<std::string_view> textLines = Lines(text, "\n");
  Check(textLines.size() == rows);
  for (std::string_view line : textLines) {
    Check(Utf8Length(line) <= 79);
    for (char c : line) Check(static_cast<unsigned char>(c) >= 0x20);
  }

  const std::string cp437 = FormatBulletin(ranked, lists, room, BulletinFormat::kCp437);
  const std::vector<std::string_view> cp437Lines = Lines(cp437, "\r\n");
  Check(cp437Lines.size() == rows);
  for (std::string_view line : cp437Lines) {
    Check(line.size() <= 79);
    for (char c : line) Check(static_cast<unsigned char>(c) >= 0x20);
  }

  // ANSI: the code page 437 bulletin with colour sequences around its parts.
  const std::string ansi = FormatBulletin(ranked, lists, room, BulletinFormat::kAnsi);
  std::string plain;
  for (size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] != '\x1b') {
      plain += ansi[i];
      continue;
    }
    Check(i + 1 < ansi.size() && ansi[i + 1] == '[');
    const size_t m = ansi.find('m', i);
    Check(m != std::string::npos);
    Check(ansi.find_first_not_of("0123456789;", i + 2) == m);
    i = m;
  }
  Check(plain == cp437);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile listFile;
  static const MemoryFile exclusionFile;
  if (size < 2) return 0;
  const uint8_t control = data[0];
  const size_t exclusionSize = data[1] % 64;
  if (size < 2 + exclusionSize) return 0;
  const std::string_view exclusions(reinterpret_cast<const char*>(data) + 2, exclusionSize);
  std::string list(reinterpret_cast<const char*>(data) + 2 + exclusionSize,
                   size - 2 - exclusionSize);
  if (control & 0x80) {
    list = "LONG.ZIP     [7] " + std::string(kMaxText - 25 + ((control >> 4) & 7), 'y') + "\r\n" +
           list;
  }
  const size_t room = 1 + (control & 15);

  exclusionFile.Fill(exclusions);
  std::vector<std::string> patterns;
  Check(ReadExclusions(exclusionFile.path(), patterns) == 0);
  Check(patterns == ReferencePatterns(exclusions));

  listFile.Fill(list);
  FileHandle handle = -1;
  Check(TryOpenForReading({.path = listFile.path()}, handle) == 0);
  Ranking ranking;
  ranking.room = room;
  Check(RankListFiles(handle, 0, patterns, ranking) == 0);
  Check(TryCloseFile(handle) == 0);
  const std::vector<RankedFile> ranked = TakeRanked(ranking);

  std::vector<RankedFile> expected = ReferenceFiles(list, patterns);
  std::sort(expected.begin(), expected.end(), RanksBefore);
  if (expected.size() > room) expected.resize(room);
  Check(ranked.size() == expected.size());
  for (size_t i = 0; i < ranked.size(); ++i) Check(SameFile(ranked[i], expected[i]));

  CheckBulletins(ranked, room);
  return 0;
}
