// What one rewrite of a list does to the lines of the requested file,
// read from the list without changing it: a model of the copy's edits, held
// to the copy by fuzz/listscan_fuzz.cc and the agreement test (request.h).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/fileops.h"

// The (sub-)lines of one list that earlier rewrites of the run edited, by
// line number, as they left them.
using EditedLines = std::map<size_t, std::string>;

struct LineEdit {
  size_t line = 0;
  std::string before;  // the counter field before the edit, "" when the line has none
  std::string after;   // the counter field the edit writes
  std::string note;    // what a sysop may not expect of the edit, or ""
};

// A line of the file that the rewrite copies unchanged.
enum class Refusal {
  kNone,
  kNoClose,       // a "[" where the counter belongs and no "]" after it
  kNoCount,       // the counter gives no count
  kTooLongToEdit  // the edited line would pass 32,767 characters
};

struct ListScan {
  std::vector<LineEdit> edits;
  size_t refusedLine = 0;  // the first line of the file copied unchanged, and why
  Refusal refusal = Refusal::kNone;
  size_t refusedColumn = 0;  // with kNoClose: the column of the "["
  std::string refusedText;
  size_t otherCaseLine = 0;  // the first line of the file with its name in another case
  std::string otherCaseText;
  size_t longerNameLine = 0;  // the first line that begins with the name, which goes on
  std::string longerNameText;
  int readError = 0;  // a read of the list failed: the scan ended there
};

// Reads the list as the rewrite copies it, with the lines in `editedLines` as
// earlier rewrites left them, and records this rewrite's edits there.
// `fileName` is never empty.
ListScan ScanList(FileHandle file, std::string_view fileName, EditedLines& editedLines);
