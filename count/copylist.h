// The copy loop of a list rewrite.
#pragma once

#include <string_view>
#include <vector>

#include "count/lineedit.h"
#include "dosfs/fileops.h"
#include "fail/errors.h"
#include "fail/sites.h"

// Copies the old list into the new one line by line, editing the lines of
// `fileName`. A line holding LFs is edited as sub-lines split at each LF; a
// (sub-)line too long to hold is copied through unchanged. Every line is
// written with CR LF, but for a last line that holds a LF and no CR ended:
// it is written as it stood, so a LF-only list keeps its form. The text of
// the list ends at its first Ctrl-Z; that Ctrl-Z and every byte after it are
// copied unchanged behind the lines.
//
// Plain lines, ended by CR LF, go through a block at a time; from the first
// line that is not plain on, the copy goes line by line. `fileName` is not
// empty.
void CopyList(FileHandle oldList, FileHandle newList, std::string_view fileName);

// The same copy, every line through the line reader: where the block copy
// leaves off, and the measure it is tested against.
void CopyListLineByLine(FileHandle oldList, FileHandle newList, std::string_view fileName);

// Where a copy failed: the error number and the site of the failed read or write.
struct CopyFailure {
  ErrorNumber error = kNoError;
  Site site = kSiteOldListRead;
};

// The copy that gives its failure instead of raising it, by the rules given
// (names in any case go line by line); `edits`, when given, gets every edit
// made. CopyList and CopyListLineByLine raise what it gives.
CopyFailure TryCopyList(FileHandle oldList, FileHandle newList, std::string_view fileName,
                        const ListRules& rules, std::vector<CounterEdit>* edits,
                        bool lineByLine = false);
