#include "console/safetext.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace {

bool IsPrintableAscii(unsigned char byte) { return byte >= 32 && byte < 127; }

// The length of the UTF-8 sequence at the front of `text` when it is a whole,
// shortest-form sequence of a code point that is no C1 control, no surrogate
// and below U+110000; else 0.
size_t Utf8TextLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length;
  char32_t codePoint;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kShortest[length] || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  if (codePoint <= 0x9F) return 0;  // a C1 control
  return length;
}

// How many bytes at the front of `text` show as they are.
size_t SafeLength(std::string_view text, bool utf8) {
  size_t at = 0;
  while (at < text.size()) {
    if (IsPrintableAscii(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    const size_t length = utf8 ? Utf8TextLength(text.substr(at)) : 0;
    if (length == 0) break;
    at += length;
  }
  return at;
}

}  // namespace

bool LocaleIsUtf8() {
  static const bool utf8 = [] {
    setlocale(LC_CTYPE, "");
    const bool isUtf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, "C");
    return isUtf8;
  }();
  return utf8;
}

std::string_view TakeSafePiece(std::string_view& rest, bool utf8, ByteEscape& escape) {
  if (rest.empty()) return rest;
  size_t length = SafeLength(rest, utf8);
  if (length > 0) {
    const std::string_view piece = rest.substr(0, length);
    rest.remove_prefix(length);
    return piece;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(rest[0]);
  escape.text[0] = '\\';
  escape.text[1] = 'x';
  escape.text[2] = kHex[byte >> 4];
  escape.text[3] = kHex[byte & 15];
  rest.remove_prefix(1);
  return {escape.text, sizeof escape.text};
}

std::string SafeText(std::string_view text, bool utf8) {
  std::string shown;
  ByteEscape escape;
  while (!text.empty()) shown += TakeSafePiece(text, utf8, escape);
  return shown;
}
