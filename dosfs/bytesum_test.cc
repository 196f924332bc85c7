#include "dosfs/bytesum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/vector_widths.h"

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
}

TEST(ByteSum, NoBytesAreTheirOwnSum) {
  // Pieces of no bytes add nothing: the sum stays that of a fresh one.
  ByteSum added;
  AddBytes(added, "x", 0);
  AddBytes(added, "yz", 0);
  EXPECT_EQ(SumValue(added), SumValue(ByteSum{}));
  // The length counts: no bytes differ from any one byte, and from a block of zero bytes.
  const uint64_t empty = SumOf("");
  for (int c = 0; c < 256; ++c) EXPECT_NE(SumOf(std::string(1, static_cast<char>(c))), empty) << c;
  EXPECT_NE(SumOf(std::string(32, '\0')), empty);
}

// Every width gives the portable form's sum, however the bytes are cut:
// short pieces, and runs of blocks long enough for the vector form.
TEST(ByteSum, EveryWidthGivesThePortableSum) {
  std::mt19937 random(1024);
  std::string bytes(40000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const size_t pieces[] = {1, 31, 32, 33, 255, 256, 257, 4096, 40000};
  std::vector<uint64_t> portable;
  for (VectorWidth width : VectorWidthsHere()) {
    const WidthInUse use(width);
    for (size_t i = 0; i < std::size(pieces); ++i) {
      ByteSum sum;
      for (size_t at = 0; at < bytes.size(); at += pieces[i]) {
        AddBytes(sum, bytes.data() + at, std::min(pieces[i], bytes.size() - at));
      }
      if (width == VectorWidth::kPortable) portable.push_back(SumValue(sum));
      EXPECT_EQ(SumValue(sum), portable[i]) << WidthName(width) << ", pieces of " << pieces[i];
    }
  }
}

}  // namespace
