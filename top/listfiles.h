// The files of a list as a bulletin sees them: a file's line begins with its
// name, a line that begins with a blank or a tab continues the description of
// the file above it, and every other line (area headers, comments) belongs to
// no file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/fileops.h"
#include "top/ranking.h"

enum class ListLineKind { kFile, kContinuation, kOther };

// The kind of one (sub-)line of a list; `name` is the file's name for kFile.
// A file's line begins with a DOS file name (at most eight characters, a dot
// and at most three more, none that DOS refuses in a name) ended by a blank,
// a tab or the line's end.
ListLineKind KindOfListLine(std::string_view line, std::string_view& name);

// The count of the line of file `name`, as the counter edit reads it; 0 when
// the line has no counter or its counter gives no count.
float CountOfFileLine(std::string_view line, std::string_view name);

// The description on a file's line: the text after the counter's "]", or
// after the name when there is no counter, blanks around it dropped.
std::string_view DescriptionOfFileLine(std::string_view line, std::string_view name);

// The text a continuation line adds: the line without its leading blanks and
// tabs, and without one "|" or "+" that marks it as a continuation.
std::string_view ContinuationText(std::string_view line);

// Reads a list and offers every file that has downloads (a count above 0)
// and that no pattern excludes to the ranking, under the area index `area`.
// 0, or the error number of a failed read.
int RankListFiles(FileHandle file, size_t area, const std::vector<std::string>& excluded,
                  Ranking& ranking);
