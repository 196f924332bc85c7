#include "dosfs/bytesum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

uint64_t SumOf(const std::string& bytes) {
  ByteSum sum;
  AddBytes(sum, bytes.data(), bytes.size());
  return SumValue(sum);
}

TEST(ByteSum, DoesNotDependOnHowTheBytesAreCut) {
  std::mt19937 random(7);
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const uint64_t whole = SumOf(bytes);
  for (int round = 0; round < 200; ++round) {
    ByteSum sum;
    for (size_t at = 0; at < bytes.size();) {
      size_t piece = std::min<size_t>(random() % 70, bytes.size() - at);
      AddBytes(sum, bytes.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(SumValue(sum), whole) << "round " << round;
  }
}

TEST(ByteSum, TellsChangedBytesApart) {
  const std::string list = "A.ZIP        [1] first\r\nB.ZIP        [2] second\r\n";
  const uint64_t sum = SumOf(list);
  EXPECT_NE(SumOf(list + "C.ZIP\r\n"), sum);  // appended
  EXPECT_NE(SumOf(list.substr(0, list.size() - 1)), sum);
  EXPECT_NE(SumOf(list + std::string(1, '\0')), sum);  // a trailing zero byte counts
  for (size_t at = 0; at < list.size(); ++at) {
    std::string changed = list;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_NE(SumOf(changed), sum) << "byte " << at;
  }
  std::string swapped = list;
  std::swap(swapped[0], swapped[24]);  // the same bytes in another order
  EXPECT_NE(SumOf(swapped), sum);
  EXPECT_EQ(SumOf(""), SumOf(""));
  EXPECT_NE(SumOf(""), SumOf(std::string(32, '\0')));
}

}  // namespace
