#include "check/listscan.h"

#include <string>

#include "count/bumpline.h"
#include "count/counter.h"
#include "count/linebegins.h"
#include "count/lineedit.h"
#include "count/listpieces.h"
#include "count/listrules.h"
#include "count/numtext.h"
#include "dosfs/dostext.h"

namespace {

std::string CutNote() { return "cut to " + std::to_string(kCutLength) + " characters"; }

LineEdit EditOf(size_t lineNumber, std::string_view line, size_t nameLength) {
  LineEdit edit;
  edit.line = lineNumber;
  CounterFields(line, nameLength, edit.before, edit.after);
  const Counter counter = ReadCounter(line, nameLength);
  if (counter.form == CounterForm::kCount) {
    const size_t uncut = counter.open + edit.after.size() + line.size() - counter.close - 1;
    if (uncut > kCutLength) edit.note = CutNote();
    if (edit.after == "[" + NUMTEXT(counter.count).substr(1) + "]") {
      edit.note =
          "the counter stays as it is: a count of ten million or more is written with "
          "7 significant digits";
    }
  } else if (line.size() + counter.blanks + kFirstCounter.size() > kCutLength) {
    edit.note = CutNote();
  }
  return edit;
}

Refusal WhyUnchanged(std::string_view line, size_t nameLength, size_t& column) {
  const Counter counter = ReadCounter(line, nameLength);
  column = counter.open + 1;
  if (counter.form == CounterForm::kUnreadable) {
    return counter.close == std::string_view::npos ? Refusal::kNoClose : Refusal::kNoCount;
  }
  return Refusal::kTooLongToEdit;
}

}  // namespace

ListScan ScanList(FileHandle file, std::string_view fileName, EditedLines& editedLines) {
  ListScan scan;
  ListReader list;
  StartListReader(list, file, kSiteOldListRead, OnReadError::kEndStream);
  ListPiece piece;
  std::string edited;
  while (NextListPiece(list, piece)) {
    if (!piece.beginsSubLine) continue;  // the later chunks of a line too long to hold
    const size_t lineNumber = piece.line;
    std::string_view text = piece.text;
    auto earlier = editedLines.find(lineNumber);
    if (earlier != editedLines.end()) text = earlier->second;
    if (!IsLineOf(text, fileName)) {
      if (scan.otherCaseLine == 0 && IsLineOf(text, fileName, {.anyCase = true})) {
        scan.otherCaseLine = lineNumber;
        scan.otherCaseText = text.substr(0, kMaxText);
      }
      if (scan.longerNameLine == 0 && text.starts_with(fileName)) {
        scan.longerNameLine = lineNumber;
        scan.longerNameText = text.substr(0, kMaxText);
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
    if (!BUMPLINE(text, fileName.size(), edited)) {
      if (scan.refusedLine == 0) {
        scan.refusedLine = lineNumber;
        scan.refusal = WhyUnchanged(text, fileName.size(), scan.refusedColumn);
        scan.refusedText = text.substr(0, kCutLength);
      }
      continue;
    }
    scan.edits.push_back(EditOf(lineNumber, text, fileName.size()));
    editedLines[lineNumber] = edited;
  }
  scan.readError = list.lines.stream.readError;
  return scan;
}
