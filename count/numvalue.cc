// NUMVALUE: the number at the head of a text, read the way the counter field
// of a list line is read.
#include "count/numvalue.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "dosfs/dostext.h"

namespace {

// The reading never looks further than this many characters from the first
// one that is not skipped at the start.
constexpr std::size_t kReadLimit = 255;

// Only this many significant digits are taken into account; later digits
// count as zeros and only shift the decimal point.
constexpr int kSignificantDigits = 18;

// An exponent is held at this size at most, far past where any value has
// reached zero or the double limit, so that a long run of exponent digits
// cannot overflow.
constexpr long kExponentCap = 1'000'000;

bool IsLeadingSkip(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsInnerSkip(char c) { return IsLeadingSkip(c) || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of the base, or -1 when it is none.
int DigitOf(char c, int base) {
  c = UpperCase(c);
  int digit = -1;
  if (IsDigit(c)) digit = c - '0';
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

// "&H", "&O" or "&" followed by digits; `text` begins with the "&". Nothing is
// skipped here.
std::optional<double> ReadBased(std::string_view text) {
  std::size_t pos = 1;
  int base = 8;
  if (pos < text.size() && UpperCase(text[pos]) == 'H') {
    base = 16;
    ++pos;
  } else if (pos < text.size() && UpperCase(text[pos]) == 'O') {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    int digit = DigitOf(text[pos], base);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFF'FFFFu) return std::nullopt;  // more than 32 bits: no defined value
  }
  bool long_suffix = pos < text.size() && text[pos] == '&';
  std::int64_t as_signed = static_cast<std::int64_t>(value);
  if (value < 0x1'0000u && !long_suffix) {
    if (as_signed >= 0x8000) as_signed -= 0x1'0000;
  } else {
    if (as_signed >= 0x8000'0000) as_signed -= 0x1'0000'0000;
  }
  return static_cast<double>(negative ? -as_signed : as_signed);
}

// A decimal number as it was taken into account: sign × mantissa × 10^exponent,
// the mantissa holding at most 18 significant digits.
struct Decimal {
  bool negative = false;
  std::uint64_t mantissa = 0;
  long exponent = 0;
  char follower = '\0';  // the first character after the number, '\0' at the end
};

Decimal ReadDecimal(std::string_view text) {
  Decimal number;
  std::size_t pos = 0;
  auto skip = [&] {
    while (pos < text.size() && IsInnerSkip(text[pos])) ++pos;
  };
  skip();
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number.negative = text[pos] == '-';
    ++pos;
  }
  bool seen_point = false;
  bool seen_digit = false;
  int significant = 0;
  for (skip(); pos < text.size(); ++pos, skip()) {
    char c = text[pos];
    if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (IsDigit(c)) {
      seen_digit = true;
      int digit = c - '0';
      if (significant < kSignificantDigits) {
        if (number.mantissa != 0 || digit != 0) {
          number.mantissa = number.mantissa * 10 + static_cast<std::uint64_t>(digit);
          ++significant;
        }
        if (seen_point) --number.exponent;
      } else if (!seen_point) {
        ++number.exponent;
      }
    } else {
      break;
    }
  }
  if (pos < text.size() && (UpperCase(text[pos]) == 'E' || UpperCase(text[pos]) == 'D')) {
    ++pos;
    skip();
    bool exponent_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos] == '-';
      ++pos;
    }
    long written = 0;
    for (skip(); pos < text.size() && IsDigit(text[pos]); ++pos, skip()) {
      written = written * 10 + (text[pos] - '0');
      if (written > kExponentCap) written = kExponentCap;
    }
    number.exponent += exponent_negative ? -written : written;
  }
  if (!seen_digit) number.mantissa = 0;
  number.follower = pos < text.size() ? text[pos] : '\0';
  return number;
}

// Whether the number is whole and lies from -(limit + 1) to limit. Decided on
// the digits as they were taken into account, not on the rounded value, so
// "1.0%" and "1E2%" are whole numbers and "1.5%" and "1E400%" are not.
bool IsWholeWithin(const Decimal& number, std::uint64_t limit) {
  if (number.mantissa == 0) return true;
  std::uint64_t magnitude = number.mantissa;
  for (long e = number.exponent; e < 0; ++e) {
    if (magnitude % 10 != 0) return false;
    magnitude /= 10;
  }
  std::uint64_t bound = number.negative ? limit + 1 : limit;
  for (long e = 0; e < number.exponent; ++e) {
    if (magnitude > bound / 10) return false;
    magnitude *= 10;
  }
  return magnitude <= bound;
}

// The exact value rounded to the nearest double; the C library's strtod rounds
// correctly, so it is handed the canonical digits and exponent.
std::optional<double> RoundToDouble(const Decimal& number) {
  if (number.mantissa == 0) return 0.0;
  // A whole number below 2^53 is exactly a double.
  if (number.exponent == 0 && number.mantissa <= (std::uint64_t{1} << 53)) {
    const auto whole = static_cast<double>(number.mantissa);
    return number.negative ? -whole : whole;
  }
  char canonical[64];
  std::snprintf(canonical, sizeof canonical, "%s%llue%ld", number.negative ? "-" : "",
                static_cast<unsigned long long>(number.mantissa), number.exponent);
  double value = std::strtod(canonical, nullptr);
  if (std::isinf(value)) return std::nullopt;  // the magnitude reached the double limit
  return value;
}

}  // namespace

std::optional<double> NUMVALUE(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsLeadingSkip(text[start])) ++start;
  text = text.substr(start, kReadLimit);

  if (!text.empty() && text[0] == '&') return ReadBased(text);

  Decimal number = ReadDecimal(text);
  if (number.follower == '%' && !IsWholeWithin(number, 32'767)) return std::nullopt;
  if (number.follower == '&' && !IsWholeWithin(number, 2'147'483'647)) return std::nullopt;
  return RoundToDouble(number);
}
