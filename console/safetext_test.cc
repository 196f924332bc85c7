#include "console/safetext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SafeText, EveryByteATerminalActsOnIsEscaped) {
  struct Case {
    std::string text;
    std::string utf8;   // shown in a UTF-8 locale
    std::string plain;  // shown in any other
  };
  const std::vector<Case> cases = {
      {"C:\\FILES\\A.ZIP", "C:\\FILES\\A.ZIP", "C:\\FILES\\A.ZIP"},
      {"\x1b]0;PWNED\x07\x1b[2J", "\\x1B]0;PWNED\\x07\\x1B[2J", "\\x1B]0;PWNED\\x07\\x1B[2J"},
      {std::string("a\0b\tc\r\n\x7f", 8), "a\\x00b\\x09c\\x0D\\x0A\\x7F",
       "a\\x00b\\x09c\\x0D\\x0A\\x7F"},
      // Letters of other scripts are text in UTF-8 (ü, €, a clef from the 4-byte range).
      {"B\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E", "B\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E",
       "B\\xC3\\xBC\\xE2\\x82\\xAC\\xF0\\x9D\\x84\\x9E"},
      // U+009B is CSI to a terminal, as ESC [ is.
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J", "\\xC2\\x9B2J"},
      // Not text: a code page 437 byte, overlong forms, a surrogate, past
      // U+10FFFF, a sequence cut short at the end.
      {"CAF\x90", "CAF\\x90", "CAF\\x90"},
      {"\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
      {"x\xE2\x82", "x\\xE2\\x82", "x\\xE2\\x82"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeText(c.text, true), c.utf8) << c.utf8;
    EXPECT_EQ(SafeText(c.text, false), c.plain) << c.plain;
  }
}

// The pieces are views of the text itself, but for the escapes, and end with it.
TEST(SafeText, PiecesTakeTheTextApartInOrder) {
  std::string_view rest =
      "ab\x1b"
      "cd";
  ByteEscape escape;
  EXPECT_EQ(TakeSafePiece(rest, true, escape), "ab");
  EXPECT_EQ(TakeSafePiece(rest, true, escape), "\\x1B");
  EXPECT_EQ(TakeSafePiece(rest, true, escape), "cd");
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(TakeSafePiece(rest, true, escape), "");
}

}  // namespace
