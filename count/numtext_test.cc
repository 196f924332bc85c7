#include "count/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(NumText, Examples) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {1.0f, " 1"},
      {13.0f, " 13"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345679.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {0.5f, " .5"},
      {2.5f, " 2.5"},
      {-2.0f, "-2"},
      {-2.5f, "-2.5"},
      {-10000000.0f, "-1E+07"},
      {1e6f, " 1000000"},
      {1e7f, " 1E+07"},
      {1e8f, " 1E+08"},
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {0.001f, " .001"},
      {1e-7f, " .0000001"},         // e = -7 is still plain
      {1e-8f, " 1E-08"},            // e = -8 is not
      {1.5e-7f, " 1.5E-07"},        // e = -8 with two digits
      {1.25e7f, " 1.25E+07"},       // e = 5 but e + k = 8
      {1234567.5f, " 1234568"},     // an exact half rounds up...
      {1048576.5f, " 1048577"},     // ...also to an odd digit
      {999999.96875f, " 1000000"},  // the round-up carries into a new digit
      {999999.9375f, " 999999.9"},
      {9999999.5f, " 1E+07"},  // rounds to ten million as a float already
      {99999992.0f, " 9.999999E+07"},
      {1.00484549999237060546875f, " 1.004845"},  // just below a half
      {1.00029850006103515625f, " 1.000299"},     // just above a half
      {1.2345675f, " 1.234568"},                  // the float lies above ...75
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {-std::numeric_limits<float>::max(), "-3.402823E+38"},
      {std::numeric_limits<float>::min(), " 1.175494E-38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-std::numeric_limits<float>::denorm_min(), "-1.401298E-45"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NUMTEXT(c.value), c.text) << "value " << c.value;
  }
}

// Exact decimal arithmetic for the reference: a non-negative whole number in
// limbs of nine decimal digits, lowest limb first.
using BigNumber = std::vector<std::uint32_t>;
constexpr std::uint32_t kLimb = 1'000'000'000;

void MultiplyBy(BigNumber& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : number) {
    std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product % kLimb);
    carry = product / kLimb;
  }
  while (carry != 0) {
    number.push_back(static_cast<std::uint32_t>(carry % kLimb));
    carry /= kLimb;
  }
}

// Multiplies by base^count in steps that fit in 32 bits.
void MultiplyByPower(BigNumber& number, std::uint32_t base, int count, int per_step) {
  std::uint32_t step = 1;
  for (int i = 0; i < per_step; ++i) step *= base;
  for (; count >= per_step; count -= per_step) MultiplyBy(number, step);
  for (; count > 0; --count) MultiplyBy(number, base);
}

std::string DecimalDigits(const BigNumber& number) {
  std::string digits = std::to_string(number.back());
  char limb[16];
  for (std::size_t i = number.size() - 1; i-- > 0;) {
    std::snprintf(limb, sizeof limb, "%09u", number[i]);
    digits += limb;
  }
  return digits;
}

// The exact decimal expansion of a positive float: its significant digits and
// the power of ten of the first one. The float is m × 2^p with a whole m; for
// p < 0 that is m × 5^-p × 10^p.
void ExactExpansion(float magnitude, std::string& digits, int& lead) {
  int p = 0;
  float fraction = std::frexp(magnitude, &p);
  auto m = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
  p -= 24;
  BigNumber number{m};  // m < 2^24 fits one limb
  int last_power = 0;
  if (p >= 0) {
    MultiplyByPower(number, 2, p, 31);
  } else {
    MultiplyByPower(number, 5, -p, 13);
    last_power = p;
  }
  digits = DecimalDigits(number);
  lead = last_power + static_cast<int>(digits.size()) - 1;
}

// The text by the rules, from the exact expansion: 7 digits, a half rounding
// up, trailing zeros gone, then placed around a decimal point.
std::string ReferenceText(float value) {
  if (value == 0) return " 0";
  std::string digits;
  int lead = 0;
  ExactExpansion(std::fabs(value), digits, lead);
  digits.resize(8, '0');
  bool round_up = digits[7] >= '5';
  digits.resize(7);
  if (round_up) {
    // Add one to the seventh digit as a number: 0999999 + 1 style carry.
    std::string with_carry = "0" + digits;
    size_t i = 7;
    while (with_carry[i] == '9') with_carry[i--] = '0';
    ++with_carry[i];
    if (with_carry[0] == '1') {
      ++lead;
      digits = with_carry.substr(0, 7);
    } else {
      digits = with_carry.substr(1);
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int k = static_cast<int>(digits.size());
  int e = lead - k + 1;

  std::string text = value < 0 ? "-" : " ";
  if (e >= -7 && e <= 7 && e + k <= 7) {
    // Write the digits with the point after the units digit, then drop the
    // "0" before the point and a point with nothing after it.
    std::string positional =
        e >= 0 ? digits + std::string(static_cast<size_t>(e), '0')
               : std::string(static_cast<size_t>(std::max(0, 1 - (e + k))), '0') + digits;
    std::size_t units = positional.size() - static_cast<size_t>(e >= 0 ? 0 : -e);
    std::string whole = positional.substr(0, units);
    std::string fraction = positional.substr(units);
    if (whole == "0") whole.clear();
    return text + whole + (fraction.empty() ? "" : "." + fraction);
  }
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%+03d", lead);
  return text + digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + exponent;
}

float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t BitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void ExpectSameAsReference(float value) {
  std::string text = NUMTEXT(value);
  std::string reference = ReferenceText(value);
  ASSERT_EQ(text, reference) << "float bits " << std::hex << BitsOf(value);
}

TEST(NumText, ReferenceAgreesOnTheExamples) {
  EXPECT_EQ(ReferenceText(12345679.0f), " 1.234568E+07");
  EXPECT_EQ(ReferenceText(0.5f), " .5");
  EXPECT_EQ(ReferenceText(1e-7f), " .0000001");
  EXPECT_EQ(ReferenceText(999999.96875f), " 1000000");
  EXPECT_EQ(ReferenceText(-std::numeric_limits<float>::denorm_min()), "-1.401298E-45");
}

TEST(NumText, MatchesExactExpansionOnWholeCounts) {
  for (std::uint32_t n = 0; n <= 16'777'216; n += 97) ExpectSameAsReference(static_cast<float>(n));
  for (std::uint32_t n = 9'999'000; n <= 10'001'000; ++n)
    ExpectSameAsReference(static_cast<float>(n));
}

TEST(NumText, MatchesExactExpansionOnRandomFloats) {
  std::mt19937 random(20240601);
  for (int i = 0; i < 300'000; ++i) {
    float value = FromBits(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    ExpectSameAsReference(value);
  }
}

TEST(NumText, MatchesExactExpansionAroundFormBoundaries) {
  // Every float next to the points where the form or the number of digits changes.
  for (float edge : {1e-8f, 1e-7f, 1e-6f, 0.1f, 1.0f, 10.0f, 1e6f, 1e7f, 1e8f, 1e38f,
                     std::numeric_limits<float>::min(), std::numeric_limits<float>::max()}) {
    std::uint32_t bits = BitsOf(edge);
    for (std::uint32_t b = bits - 2000; b <= bits + 2000; ++b) {
      float value = FromBits(b);
      if (!std::isfinite(value)) break;
      ExpectSameAsReference(value);
      ExpectSameAsReference(-value);
    }
  }
  for (std::uint32_t b = 0; b < 4000; ++b) ExpectSameAsReference(FromBits(b));  // denormals
}

}  // namespace
