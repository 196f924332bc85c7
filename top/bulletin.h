// The top-downloads bulletin: a title, a rule, a heading and one row for each
// file, every line at most 79 columns so that no 80-column screen wraps it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "top/ranking.h"
#include "top/readlists.h"

// --format: UTF-8 text, code page 437 with ANSI colours, or code page 437.
enum class BulletinFormat { kText, kAnsi, kCp437 };

// `files` best first; `lists` gives each file's area; `asked` is the N of the
// title. text: UTF-8 with LF line ends; cp437: code page 437 bytes with CR LF
// line ends, as a DOS board shows a bulletin; ansi: cp437 with ANSI colours.
std::string FormatBulletin(const std::vector<RankedFile>& files,
                           const std::vector<FoundList>& lists, size_t asked,
                           BulletinFormat format);
