#include "count/numvalue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Reading {
  std::string text;
  std::optional<double> value;  // nothing: the text gives no count
};

void CheckReadings(const std::vector<Reading>& readings) {
  for (const Reading& reading : readings) {
    std::optional<double> value = NUMVALUE(reading.text);
    SCOPED_TRACE("text \"" + reading.text + "\"");
    ASSERT_EQ(value.has_value(), reading.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *reading.value);
    }
  }
}

TEST(NumValue, DecimalNumbers) {
  CheckReadings({
      {"12", 12},
      {"", 0},
      {"-3", -3},
      {"+3", 3},
      {"2.5", 2.5},
      {".5", 0.5},
      {"5.", 5},
      {"1.2.3", 1.2},  // a second point ends the number
      {"1,234", 1},
      {"7x", 7},
      {"abc", 0},
      {"]", 0},
      {"-", 0},
      {".", 0},
      {"+-3", 0},  // a second sign ends the number before any digit
      {"12#", 12},
      {"0000000000000000000000001.5", 1.5},  // leading zeros are not significant
      {"0.0000000000000000000001234", 1.234e-22},
  });
}

TEST(NumValue, SkippedCharacters) {
  CheckReadings({
      {" \t\n12", 12},
      {"12 34", 1234},
      {"1\r2\n3\t4", 1234},
      {"\r12", 12},  // a CR is not skipped at the start, but inside a decimal number
      {"- 1 . 5", -1.5},
      {"1 E - 2", 0.01},
      {"\r&H10", 0},  // after the CR the number is decimal, and "&" ends it
  });
}

TEST(NumValue, Exponents) {
  CheckReadings({
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d-2", 0.01},
      {"2.5E+1", 25},
      {"2 dl", 2},  // an exponent letter with no digits is the exponent 0
      {"1E", 1},
      {"1E+", 1},
      {"1E5.3", 100000},
      {"E5", 0},  // no digit before the exponent letter
      {"-E5", 0},
      {"1E0000000000000000000000005", 100000},
      {"1E308", 1e308},
      {"1.7976931348623157E308", std::numeric_limits<double>::max()},
      {"1E-400", 0},
      {"4.9E-324", std::numeric_limits<double>::denorm_min()},
      {"0E99999", 0},
      {"1E-99999999999999999999", 0},
  });
}

TEST(NumValue, DoubleLimitGivesNoCount) {
  CheckReadings({
      {"1E309", std::nullopt},
      {"-1E309", std::nullopt},
      {"1.7976931348623159E308", std::nullopt},
      {"1E99999999999999999999", std::nullopt},
  });
}

TEST(NumValue, OnlyEighteenSignificantDigitsCount) {
  CheckReadings({
      // 2^53 + 1 lies halfway between two doubles and rounds to the even one; a
      // 19th digit that would tip it up is not taken into account.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740993.001", 9007199254740992.0},
      {"9007199254740993.01", 9007199254740994.0},
      // Further digits before the point count as zeros.
      {"1234567890123456789012", std::strtod("123456789012345678e4", nullptr)},
      {"1234567890123456789999", std::strtod("123456789012345678e4", nullptr)},
      {"0.1234567890123456789999", std::strtod("123456789012345678e-18", nullptr)},
  });
}

TEST(NumValue, ReadsAtMost255Characters) {
  std::string digits = "1" + std::string(254, '0');
  CheckReadings({
      {digits, 1e254},
      {digits + "0", 1e254},
      {"  \t" + digits + "0", 1e254},  // counted from the first character not skipped
      {"1.5" + std::string(251, ' ') + "%", std::nullopt},  // the "%" is the 255th
      {"1.5" + std::string(252, ' ') + "%", 1.5},           // the "%" is not read
      {"&H" + std::string(252, '0') + "1F", 1},
  });
}

TEST(NumValue, BasedNumbers) {
  CheckReadings({
      {"&H10", 16},
      {"&h1f", 31},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},  // "&" and another character: octal from that character on
      {"&18", 1},
      {"&9", 0},
      {"&", 0},
      {"&H", 0},
      {"&O", 0},
      {"&HG", 0},
      {"&H 10", 0},  // nothing is skipped from the "&" on
      {"  &H10", 16},
      {"&H-1", -1},
      {"&H+1F", 31},
      {"&-17", -15},
      {"&H000000001", 1},
  });
}

TEST(NumValue, BasedNumbersTakeTheirSign) {
  CheckReadings({
      // Below 10000h a 16-bit number...
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&O177777", -1},
      // ...unless "&" follows the digits.
      {"&HFFFF&", 65535},
      {"&H8000&", 32768},
      // From 10000h on a 32-bit number.
      {"&H10000", 65536},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&37777777777", -1},
      {"&H-8000", 32768},
  });
}

TEST(NumValue, BasedNumbersPast32BitsGiveNoCount) {
  CheckReadings({
      {"&H100000000", std::nullopt},
      {"&HFFFFFFFFF", std::nullopt},
      {"&40000000000", std::nullopt},
      {"&O40000000000", std::nullopt},
  });
}

TEST(NumValue, PercentSuffixNeedsAWholeNumberOf16Bits) {
  CheckReadings({
      {"12%", 12},
      {"12 %", 12},  // blanks inside a number are skipped, so the "%" still follows it
      {"32767%", 32767},
      {"-32768%", -32768},
      {"1.0%", 1},
      {"1E2%", 100},
      {"1234500E-2%", 12345},
      {"%", 0},
      {"-0%", 0},
      {"32768%", std::nullopt},
      {"-32769%", std::nullopt},
      {"1.5%", std::nullopt},
      {"1E5%", std::nullopt},
      {"1E400%", std::nullopt},
      {"1E-400%", std::nullopt},
      {"1.00000000000000001%", std::nullopt},  // the 18th digit makes it not whole
      {"1.000000000000000001%", 1},            // a 19th digit is not taken into account
  });
}

TEST(NumValue, AmpersandSuffixNeedsAWholeNumberOf32Bits) {
  CheckReadings({
      {"12&", 12},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"2147483648&", std::nullopt},
      {"-2147483649&", std::nullopt},
      {"1.5&", std::nullopt},
      {"12&H5", 12},
  });
}

}  // namespace
