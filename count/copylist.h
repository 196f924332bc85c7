// The copy loop of a list rewrite.
#pragma once

#include <string_view>

#include "dosfs/dosfile.h"

// Copies the old list into the new one line by line, editing the lines of
// `fileName`. A line holding LFs is edited as sub-lines split at each LF; a
// (sub-)line too long to hold is copied through unchanged. Every line is
// written with CR LF, but for a last line that holds a LF and no CR ended:
// it is written as it stood, so a LF-only list keeps its form. The text of
// the list ends at its first Ctrl-Z; that Ctrl-Z and every byte after it are
// copied unchanged behind the lines.
void CopyList(FileHandle oldList, FileHandle newList, std::string_view fileName);
