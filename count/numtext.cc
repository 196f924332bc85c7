// NUMTEXT: the text of a count, 7 significant digits after a sign position.
#include "count/numtext.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kDigits = 7;

// The plain form is kept while the power of ten of the last digit lies within
// this reach of zero and no more than this many digits stand before the point.
constexpr int kPlainReach = 7;

// The magnitude's digits rounded to 7 places, a half rounding up, with the
// power of ten of the first digit: magnitude ≈ d.ddddddd × 10^lead.
// A float widened to double is exact, and every float has a finite decimal
// expansion of at most 112 significant digits, which printf writes out exactly
// when asked for enough places; the round-up is then decided on the 8th digit
// of that exact expansion.
void RoundedDigits(float magnitude, std::string& digits, int& lead) {
  // A whole number of up to 7 digits, every count of an everyday list, is
  // its own expansion and needs no rounding.
  if (magnitude < 1e7F && magnitude == std::floor(magnitude)) {
    digits = std::to_string(static_cast<uint32_t>(magnitude));
    lead = static_cast<int>(digits.size()) - 1;
    digits.resize(kDigits, '0');
    return;
  }
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.*e", 120, static_cast<double>(magnitude));
  // exact is "d.dddd...e±XX"
  digits.assign(1, exact[0]);
  digits.append(exact + 2, kDigits - 1);
  char eighth = exact[2 + kDigits - 1];
  lead = std::atoi(std::strchr(exact, 'e') + 1);
  if (eighth < '5') return;
  int i = kDigits - 1;
  while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
  if (i >= 0) {
    ++digits[static_cast<size_t>(i)];
  } else {
    digits.insert(digits.begin(), '1');  // 9999999 rounded up: 1000000 one place further up
    digits.pop_back();
    ++lead;
  }
}

}  // namespace

// The value is finite: a count never reaches the single-precision limit.
std::string NUMTEXT(float value) {
  std::string text(1, std::signbit(value) && value != 0 ? '-' : ' ');
  if (value == 0) return text + "0";

  std::string digits;
  int lead = 0;
  RoundedDigits(std::fabs(value), digits, lead);
  digits.erase(digits.find_last_not_of('0') + 1);

  int k = static_cast<int>(digits.size());
  int e = lead - k + 1;  // magnitude = digits × 10^e
  if (e >= -kPlainReach && e <= kPlainReach && e + k <= kPlainReach) {
    if (e >= 0) {
      text += digits + std::string(static_cast<size_t>(e), '0');
    } else if (e + k > 0) {
      const int wholeDigits = e + k;
      const auto whole = static_cast<size_t>(wholeDigits);
      text += digits.substr(0, whole) + "." + digits.substr(whole);
    } else {
      text += "." + std::string(static_cast<size_t>(-(e + k)), '0') + digits;
    }
    return text;
  }

  text += digits[0];
  if (k > 1) text += "." + digits.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", lead < 0 ? '-' : '+', std::abs(lead));
  return text + exponent;
}
