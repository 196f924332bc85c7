// Text from outside the program (log lines, file and directory names, the
// host's words) on its way to a terminal or a mail: a byte that a terminal
// acts on and a byte that is not text in the locale's character set are shown
// as \xNN, so that no byte of a log or a name can move the cursor, retitle the
// window or clear the screen. The bytes acted on are the control characters
// 0-31 and 127 and, in UTF-8, the C1 controls U+0080-U+009F; without UTF-8
// every byte from 128 on is shown so.
#pragma once

#include <string>
#include <string_view>

// Is the character set of the user's locale UTF-8? Found out once, at the
// first call, and the "C" locale put back.
bool LocaleIsUtf8();

// The escape of one byte, "\xNN" with upper-case digits.
struct ByteEscape {
  char text[4];
};

// Takes the next piece off the front of `rest`: the longest run of bytes
// that show as they are, or, when the first byte does not, its escape,
// written into `escape`. Needs no memory, so a line can be made of pieces
// when memory has run out. Empty only when `rest` is.
std::string_view TakeSafePiece(std::string_view& rest, bool utf8, ByteEscape& escape);

// The whole text so.
std::string SafeText(std::string_view text, bool utf8);
