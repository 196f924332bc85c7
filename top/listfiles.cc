/*
 * Goes through a list and holds back the latest file with downloads while its continuation lines
 * come in; a line of another kind, or the end, completes its description and sends it to the
 * ranking. KindOfListLine sorts the lines and gives the name, from whose end the count and the
 * description are then read. Exclusions and counts are checked before a file is held, so the
 * continuation lines of a dropped file are dropped with it.
 */
#include "top/listfiles.h"

#include <algorithm>

#include "count/counter.h"
#include "count/listpieces.h"
#include "dosfs/dosname.h"
#include "top/blanks.h"
#include "top/exclusions.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDosFileName(std::string_view word) {
  if (word.empty() || word.size() > 12 || word[0] == '.') return false;
  if (CheckComponent(word, true, false) != 0) return false;
  const size_t dot = word.find('.');
  if (dot == std::string_view::npos) return word.size() <= 8;
  // "A.B.C" would pass here, with three characters after its first dot, so a second dot is left to
  // CheckComponent. A name that ends in its dot fails the last test.
  return dot <= 8 && word.size() - dot - 1 <= 3 && dot + 1 < word.size();
}

// Adds text to a description, a blank between the parts, as far as it keeps.
void AddToDescription(std::string& description, std::string_view text) {
  if (text.empty()) return;
  if (!description.empty() && description.size() < kLongestDescription) description += ' ';
  // The min keeps the unsigned subtraction from wrapping. With 78 characters held, the blank makes
  // 79 and one more character fits.
  description.append(
      text.substr(0, kLongestDescription - std::min(description.size(), kLongestDescription)));
}

}  // namespace

ListLineKind KindOfListLine(std::string_view line, std::string_view& name) {
  if (line.empty()) return ListLineKind::kOther;
  if (IsBlank(line[0])) return ListLineKind::kContinuation;
  size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  if (!IsDosFileName(line.substr(0, end))) return ListLineKind::kOther;
  name = line.substr(0, end);
  return ListLineKind::kFile;
}

float CountOfFileLine(std::string_view line, std::string_view name) {
  const Counter counter = ReadCounter(line, name.size());
  return counter.form == CounterForm::kCount ? counter.count : 0;
}

std::string_view DescriptionOfFileLine(std::string_view line, std::string_view name) {
  const Counter counter = ReadCounter(line, name.size());
  // In "ARJ250.EXE [7] ARJ" the "]" is at index 13, so the text from 14 on is kept. For a form
  // other than kCount the brackets stay in the description.
  if (counter.form == CounterForm::kCount && counter.close > counter.open) {
    return WithoutOuterBlanks(line.substr(counter.close + 1));
  }
  return WithoutOuterBlanks(line.substr(name.size()));
}

std::string_view ContinuationText(std::string_view line) {
  std::string_view text = WithoutOuterBlanks(line);
  if (!text.empty() && (text[0] == '|' || text[0] == '+'))
    text = WithoutOuterBlanks(text.substr(1));
  return text;
}

int RankListFiles(FileHandle file, size_t area, const std::vector<std::string>& excluded,
                  Ranking& ranking) {
  ListReader list;
  StartListReader(list, file, kSiteOldListRead, OnReadError::kEndStream);
  ListPiece piece;
  RankedFile pending;
  bool havePending = false;  // a file whose continuation lines may follow
  while (NextListPiece(list, piece)) {
    if (!piece.beginsSubLine) continue;  // the later chunks of a line too long to hold
    std::string_view name;
    const ListLineKind kind =
        piece.editable ? KindOfListLine(piece.text, name) : ListLineKind::kOther;
    if (kind == ListLineKind::kContinuation) {
      if (havePending) AddToDescription(pending.description, ContinuationText(piece.text));
      continue;
    }
    if (havePending) OfferFile(ranking, pending);
    havePending = false;
    if (kind != ListLineKind::kFile || IsExcluded(excluded, name)) continue;
    // A file nobody downloaded has no place on the bulletin.
    const float count = CountOfFileLine(piece.text, name);
    // Written this way round, the test turns down a NaN too, which `count <= 0` would let through.
    if (!(count > 0)) continue;
    // The one pending file is filled anew for every file line, its texts in place.
    pending.count = count;
    pending.name.assign(name);
    pending.description.clear();
    AddToDescription(pending.description, DescriptionOfFileLine(piece.text, name));
    pending.area = area;
    pending.line = piece.line;
    havePending = true;
  }
  // No line follows the last file to send it on from inside the loop.
  if (havePending) OfferFile(ranking, pending);
  return list.lines.stream.readError;
}
