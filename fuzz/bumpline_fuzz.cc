// BUMPLINE, NUMVALUE and NUMTEXT on arbitrary list lines and counts.
//
// Every input is used three ways: as a list line of its own (the line of the
// file named by its text up to the first blank or tab); as the makings of
// a line whose counter holds a whole count from 0 to 16,777,215 (the count,
// how it is written, the name and the rest of the line); and, by its first
// four bytes, as a single-precision count to be written by NUMTEXT.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "count/bumpline.h"
#include "count/numtext.h"
#include "count/numvalue.h"
#include "fuzz/check.h"

namespace {

constexpr size_t kCut = 60;

std::string Cut(std::string line) { return line.size() > kCut ? line.substr(0, kCut) : line; }

// A count text (sign position first) holds the value rounded to 7 significant
// digits, a half rounding up, in the plain or the exponent form.
void CheckCountText(float value, const std::string& text) {
  Check(!text.empty() && text[0] == (value < 0 ? '-' : ' '));
  const std::optional<double> read = NUMVALUE(text);
  Check(read.has_value());
  Check(value == 0 || (*read < 0) == (value < 0));

  // The digits of the value read back, trailing zeros dropped, and the power
  // of ten of the first digit.
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.6e", std::fabs(*read));
  std::string digits = std::string(1, printed[0]) + std::string(printed + 2, 6);
  const int lead = std::atoi(std::strchr(printed, 'e') + 1);
  digits.erase(std::max<size_t>(1, digits.find_last_not_of('0') + 1));

  // Within half a unit of the seventh digit of the value (and the rounding of
  // the text to a double); a value exactly halfway rounds away from zero.
  const double unit = std::pow(10.0, lead - 6);
  const double off = std::fabs(*read) - std::fabs(double{value});
  Check(std::fabs(off) <= unit / 2 * (1 + 0x1p-40) + std::fabs(*read) * 0x1p-52);
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.120e", std::fabs(double{value}));
  const std::string tail(exact + 8, std::strchr(exact, 'e'));
  if (tail.find_first_not_of('0', 1) == std::string::npos && tail[0] == '5') Check(off > 0);

  const int k = static_cast<int>(digits.size());
  const int e = lead - k + 1;
  std::string form;
  if (-7 <= e && e <= 7 && e + k <= 7) {
    const int whole = e + k, zeros = -(e + k);
    if (e >= 0) {
      form = digits + std::string(static_cast<size_t>(e), '0');
    } else if (whole > 0) {
      form = digits.substr(0, static_cast<size_t>(whole)) + "." +
             digits.substr(static_cast<size_t>(whole));
    } else {
      form = "." + std::string(static_cast<size_t>(zeros), '0') + digits;
    }
  } else {
    char exponent[8];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", lead < 0 ? '-' : '+', std::abs(lead));
    form = digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + exponent;
  }
  Check(text.substr(1) == form);
}

bool Countable(std::optional<double> value) {
  return value && std::fabs(*value) < 0x1.ffffffp127 &&
         std::isfinite(static_cast<float>(*value) + 1.0f);
}

// Where the counter of a file's line stands or goes, by the rule written out
// plainly: the place of its "[" (or of the insertion), whether a "[" stands
// there, and whether the line has the usual layout.
struct Place {
  size_t open = 0;
  bool bracket = false;
  bool usual = false;
};

Place CounterPlace(std::string_view line, size_t nameLength) {
  Place place;
  place.usual = nameLength <= 12;
  for (size_t i = nameLength; i < 13 && i < line.size(); ++i) {
    place.usual = place.usual && line[i] == ' ';
  }
  if (place.usual) {
    place.open = 13;
    place.bracket = line.size() >= 13 && line.find('[') == 13;
    return place;
  }
  place.open = nameLength;
  while (place.open < line.size() && (line[place.open] == ' ' || line[place.open] == '\t')) {
    ++place.open;
  }
  place.bracket = place.open < line.size() && line[place.open] == '[';
  return place;
}

void CheckAnyLine(std::string_view line) {
  const size_t nameLength = std::min(line.find_first_of(" \t"), line.size());
  std::string edited = "untouched";
  const bool changed = BUMPLINE(line, nameLength, edited);
  const Place place = CounterPlace(line, nameLength);
  const size_t open = place.open;
  const bool counter = place.bracket;
  // The usual layout's "]" is the line's first; elsewhere the first after the "[".
  const size_t close = line.find(']', place.usual ? 0 : open + 1);
  if (!changed) {
    // Only a counter field with no "]" or with no count is left alone.
    Check(edited == "untouched");
    Check(counter &&
          (close == std::string_view::npos || !Countable(NUMVALUE(line.substr(open + 1)))));
    return;
  }
  Check(edited.size() <= kCut);
  const std::string_view name = line.substr(0, nameLength);
  Check(edited.substr(0, name.size()) == Cut(std::string(name)));
  if (!counter) {
    // A short line of the usual layout is padded to column 13; a name with
    // nothing after it is kept apart from the counter by a blank.
    std::string head(line.substr(0, std::min(open, line.size())));
    if (place.usual) head.resize(13, ' ');
    if (open == nameLength && open == line.size()) head += ' ';
    const std::string_view rest = line.size() > open ? line.substr(open) : "";
    Check(edited == Cut(head + "[1] " + std::string(rest)));
    return;
  }
  Check(close != std::string_view::npos);
  // The field now holds the count raised by one, its sign position dropped
  // (the cut may fall inside it).
  const float count = static_cast<float>(*NUMVALUE(line.substr(open + 1))) + 1.0f;
  Check(std::isfinite(count));
  const std::string countText = NUMTEXT(count);
  CheckCountText(count, countText);
  Check(edited == Cut(std::string(line.substr(0, open + 1)) + countText.substr(1) +
                      std::string(line.substr(close))));
}

// The text of a whole count of at most 16,777,216 by the rules: plain digits
// up to 9,999,999, else 7 digits, a half rounding up, in the exponent form.
std::string WholeCountText(uint32_t count) {
  if (count < 10'000'000) return std::to_string(count);
  std::string digits = std::to_string((count + 5) / 10);
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + "E+07";
}

// Bytes 0-2: the count. Byte 3: leading zeros (0-3), blanks before and after
// the number. Byte 4: a blank after each digit whose bit is set. Bytes 5-17:
// the name ("[" and "]" made "_"), up to a blank or tab. The rest: the line
// after the "]".
void CheckWholeCount(std::string_view input) {
  if (input.size() < 5) return;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(input[i]); };
  const uint32_t count = (uint32_t{byte(0)} << 16 | uint32_t{byte(1)} << 8 | byte(2)) & 0xFFFFFF;
  const uint8_t style = byte(3), blanks = byte(4);

  // The name ends at its first blank or tab and is padded with blanks to
  // column 13, as the lines of a list begin.
  std::string name(input.substr(5, 13));
  name.resize(std::min(name.find_first_of(" \t"), name.size()));
  for (char& c : name) {
    if (c == '[' || c == ']') c = '_';
  }
  if (name.empty()) name = "_";
  const size_t nameLength = name.size();
  name.resize(13, ' ');
  const std::string rest(input.size() > 18 ? input.substr(18) : "");

  std::string field = (style & 4) ? " " : "";
  const std::string digits = std::string(style & 3, '0') + std::to_string(count);
  for (size_t i = 0; i < digits.size(); ++i) {
    field += digits[i];
    if (i < 8 && (blanks >> i & 1)) field += ' ';
  }
  if (style & 8) field += ' ';

  std::string edited;
  Check(BUMPLINE(name + "[" + field + "]" + rest, nameLength, edited));
  Check(edited == Cut(name + "[" + WholeCountText(count + 1) + "]" + rest));
}

void CheckCountTextOf(std::string_view input) {
  if (input.size() < 4) return;
  float value;
  std::memcpy(&value, input.data(), sizeof value);
  if (!std::isfinite(value)) return;
  CheckCountText(value, NUMTEXT(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)NUMVALUE(input);
  CheckAnyLine(input);
  CheckWholeCount(input);
  CheckCountTextOf(input);
  return 0;
}
