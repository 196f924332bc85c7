#include "check/showtext.h"

#include "console/cp437.h"

std::string ShowDos(std::string_view text, bool utf8) {
  if (!utf8) return SafeText(text, false);
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Byte 0 never reaches here (the reader drops it); 255 is a no-break space.
    shown += byte == 0 ? std::string("\\x00") : Utf8(Cp437ToUnicode(byte));
  }
  return shown;
}

std::string ShowHost(std::string_view path, bool utf8) { return SafeText(path, utf8); }

std::string_view Arrow(bool utf8) { return utf8 ? "\u2192" : "->"; }
