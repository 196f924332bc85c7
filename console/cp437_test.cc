#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

TEST(Cp437Test, BoxCharactersOfTheSignOnBox) {
  EXPECT_EQ(Utf8(Cp437ToUnicode(201)), "╔");
  EXPECT_EQ(Utf8(Cp437ToUnicode(205)), "═");
  EXPECT_EQ(Utf8(Cp437ToUnicode(187)), "╗");
  EXPECT_EQ(Utf8(Cp437ToUnicode(186)), "║");
  EXPECT_EQ(Utf8(Cp437ToUnicode(200)), "╚");
  EXPECT_EQ(Utf8(Cp437ToUnicode(188)), "╝");
}

TEST(Cp437Test, PrintableAsciiIsItself) {
  for (unsigned char byte = 32; byte < 127; ++byte) {
    EXPECT_EQ(Cp437ToUnicode(byte), char32_t{byte}) << int{byte};
  }
}

// No byte may turn into something a terminal acts on: every glyph is a
// printable character, outside the C0 and C1 control ranges and DEL.
TEST(Cp437Test, NoByteMapsToAControlCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    char32_t glyph = Cp437ToUnicode(static_cast<unsigned char>(byte));
    EXPECT_GE(glyph, U' ') << byte;
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << byte;
  }
  EXPECT_EQ(Cp437ToUnicode(27), U'←');
  EXPECT_EQ(Cp437ToUnicode(7), U'•');
  EXPECT_EQ(Cp437ToUnicode(127), U'⌂');
}

// Apart from the blank that byte 0 also shows, every byte has its own glyph.
TEST(Cp437Test, GlyphsAreDistinct) {
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte)
    seen.insert(Cp437ToUnicode(static_cast<unsigned char>(byte)));
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437Test, Utf8EncodesEachLength) {
  EXPECT_EQ(Utf8(U'A'), "A");
  EXPECT_EQ(Utf8(U'\u00C7'), "\xC3\x87");
  EXPECT_EQ(Utf8(U'\u2554'), "\xE2\x95\x94");
  EXPECT_EQ(Utf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8(U'\u07FF'), "\xDF\xBF");
  EXPECT_EQ(Utf8(U'\u0800'), "\xE0\xA0\x80");
}
