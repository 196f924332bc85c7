#include "check/listscan.h"

#include "count/bumpline.h"
#include "count/counter.h"
#include "count/linebegins.h"
#include "count/listpieces.h"
#include "count/numtext.h"
#include "dosfs/dosname.h"
#include "dosfs/dostext.h"

namespace {

constexpr size_t kCutLength = 60;

// The counter field as the line shows it: from the "[" in column 14 to the first "]".
std::string CounterField(std::string_view line, const Counter& counter) {
  if (counter.form != CounterForm::kCount) return "";
  if (counter.close < kCounterColumn) return "[" + NUMTEXT(counter.count).substr(1) + "]";
  return std::string(line.substr(kCounterColumn - 1, counter.close - kCounterColumn + 2));
}

LineEdit EditOf(size_t lineNumber, std::string_view line) {
  LineEdit edit;
  edit.line = lineNumber;
  const Counter counter = ReadCounter(line);
  edit.before = CounterField(line, counter);
  if (counter.form == CounterForm::kCount) {
    const std::string count = NUMTEXT(counter.count + 1.0f).substr(1);
    edit.after = "[" + count + "]";
    const size_t uncut = kCounterColumn + count.size() + line.size() - counter.close;
    if (uncut > kCutLength) edit.note = "cut to 60 characters";
    if (count == NUMTEXT(counter.count).substr(1)) {
      edit.note =
          "the counter stays as it is: a count of ten million or more is written with "
          "7 significant digits";
    }
  } else {
    edit.after = "[1]";
    if (line.size() < kNameWidth) {
      edit.note =
          "the line is shorter than 13 characters: \"[1] \" goes to its end, not to "
          "column 14, and every count adds another";
    } else if (line.size() + 4 > kCutLength) {
      edit.note = "cut to 60 characters";
    }
  }
  return edit;
}

Refusal WhyUnchanged(std::string_view line) {
  const Counter counter = ReadCounter(line);
  if (counter.form == CounterForm::kUnreadable) {
    return line.find(']') == std::string_view::npos ? Refusal::kNoClose : Refusal::kNoCount;
  }
  return Refusal::kTooLongToEdit;
}

bool BeginsInAnotherCase(std::string_view line, std::string_view name) {
  return line.size() >= name.size() && FoldEqual(line.substr(0, name.size()), name);
}

}  // namespace

ListScan ScanList(FileHandle file, std::string_view fileName, EditedLines& editedLines) {
  ListScan scan;
  ListReader list;
  StartListReader(list, file, kSiteOldListRead, OnReadError::kEndStream);
  ListPiece piece;
  size_t lineNumber = 0;
  bool atLineStart = true;
  std::string edited;
  while (NextListPiece(list, piece)) {
    const bool lineStart = atLineStart;
    atLineStart = piece.endsSubLine;
    if (!lineStart) continue;  // the later chunks of a line too long to hold
    ++lineNumber;
    std::string_view text = piece.text;
    auto earlier = editedLines.find(lineNumber);
    if (earlier != editedLines.end()) text = earlier->second;
    if (!LineBeginsWith(text, fileName)) {
      if (scan.otherCaseLine == 0 && BeginsInAnotherCase(text, fileName)) {
        scan.otherCaseLine = lineNumber;
        scan.otherCaseText = text.substr(0, kMaxText);
      }
      continue;
    }
    if (!piece.editable) {
      // A chunk of a line too long to hold: copied through as it stands.
      if (scan.refusedLine == 0) {
        scan.refusedLine = lineNumber;
        scan.refusal = Refusal::kTooLongToEdit;
      }
      continue;
    }
    if (!BUMPLINE(text, edited)) {
      if (scan.refusedLine == 0) {
        scan.refusedLine = lineNumber;
        scan.refusal = WhyUnchanged(text);
        scan.refusedText = text.substr(0, kCutLength);
      }
      continue;
    }
    scan.edits.push_back(EditOf(lineNumber, text));
    editedLines[lineNumber] = edited;
  }
  scan.readError = list.lines.readError;
  return scan;
}
