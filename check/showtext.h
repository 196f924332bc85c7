// How tallyman-check shows the texts it reports: DOS texts (log lines, list
// lines) are code page 437, host paths are the bytes of Linux names. Every
// text comes out on one line, whatever bytes it holds.
#pragma once

#include <string>
#include <string_view>

#include "console/safetext.h"

// A DOS text: in UTF-8 each byte as the glyph the PC screen shows for it
// (a tab as ○, a LF as ◙); otherwise printable ASCII as it is and every
// other byte as \xNN.
std::string ShowDos(std::string_view text, bool utf8);

// A host path, as every text from outside is shown (console/safetext.h).
std::string ShowHost(std::string_view path, bool utf8);

// "→" in UTF-8, else "->".
std::string_view Arrow(bool utf8);
