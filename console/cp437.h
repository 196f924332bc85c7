// Code page 437, the character set of the PC text screen: the glyph each of
// its 256 bytes shows, as a Unicode code point, and the UTF-8 form of it.
#pragma once

#include <string>

// The glyph the PC screen shows for `byte`. Bytes below 32 and 127 show their
// picture glyphs (1 is ☺, 27 is ←, 127 is ⌂); 0 shows as a blank.
char32_t Cp437ToUnicode(unsigned char byte);

// The UTF-8 bytes of a code point below 0x110000.
std::string Utf8(char32_t codePoint);
