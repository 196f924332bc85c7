#include "check/showtext.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>

#include "console/cp437.h"

namespace {

std::string Escaped(unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  return escape;
}

}  // namespace

bool LocaleIsUtf8() {
  setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  setlocale(LC_CTYPE, "C");
  return utf8;
}

std::string ShowDos(std::string_view text, bool utf8) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (utf8) {
      // Byte 0 never reaches here (the reader drops it); 255 is a no-break space.
      shown += byte == 0 ? std::string("\\x00") : Utf8(Cp437ToUnicode(byte));
    } else if (byte >= 32 && byte < 127) {
      shown += c;
    } else {
      shown += Escaped(byte);
    }
  }
  return shown;
}

std::string ShowHost(std::string_view path, bool utf8) {
  std::string shown;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || (byte >= 128 && !utf8)) {
      shown += Escaped(byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string_view Arrow(bool utf8) { return utf8 ? "\u2192" : "->"; }
