/*
 * Inflates what the system's gzip made and compares it with the text that went in, then damages
 * such files and expects an error. The tests go through Gunzip, which drives the block reader over
 * bytes in memory, so reading from a descriptor is not covered here. They need a gzip program that
 * can be launched.
 */
#include "binkd/gunzip.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/launch.h"
#include "tests/support/temp_dir.h"

namespace {

// `text` compressed by the system's gzip at `level`, as logrotate compresses a log.
std::string Gzipped(const std::string& text, int level) {
  TempDir dir;
  WriteFileBytes(dir / "log", text);
  ChildSetup setup;
  // gzip puts log.gz in the place of log; -n keeps the name and time out of the header.
  EXPECT_EQ(WaitFor(Launch(setup, {"gzip", "-n", "-" + std::to_string(level), dir / "log"})), 0);
  return ReadFileBytes(dir / "log.gz");
}

// Lines that differ only in a few numbers, so gzip finds many matches to copy.
std::string LogLike(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    text += "+ 25 Dec 19:18:03 [" + std::to_string(27000 + i % 97) +
            "] sent: /srv/ftn/areas/DOS/FILE" + std::to_string(i % 13) + ".ZIP (" +
            std::to_string(i * 7919 % 100000) + ", 1.00 CPS, 2:5020/2@fidonet)\n";
  }
  return text;
}

// The seed is fixed, so each run compresses the same bytes.
std::string Noise(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Every kind of block gzip writes: none for an empty file, fixed codes for a
// short text, tables of its own for a long one, stored blocks for noise.
TEST(Gunzip, InflatesWhatGzipWritesAtEveryLevel) {
  const std::string texts[] = {"",
                               "x\n",
                               LogLike(3),
                               LogLike(20000),
                               Noise(200000),
                               LogLike(500) + Noise(70000) + LogLike(500)};
  for (const std::string& text : texts) {
    for (int level : {1, 6, 9}) {
      std::string out;
      EXPECT_EQ(Gunzip(Gzipped(text, level), out, 1 << 30), "") << text.size() << " " << level;
      // Compared as a truth value, so a failure prints the size and level and not the whole text.
      EXPECT_TRUE(out == text) << text.size() << " bytes at level " << level;
    }
  }
}

TEST(Gunzip, MembersOneAfterAnotherAreOneFile) {
  const std::string first = LogLike(100), second = LogLike(7);
  std::string out;
  EXPECT_EQ(Gunzip(Gzipped(first, 6) + Gzipped(second, 1), out, 1 << 20), "");
  EXPECT_TRUE(out == first + second);
}

TEST(Gunzip, ADamagedFileIsRefusedNeverMisread) {
  const std::string good = Gzipped(LogLike(2000), 6);
  ASSERT_TRUE(LooksGzipped(good));
  std::string crc = good;
  // The last 8 bytes are the CRC-32 and then the length, 4 bytes each: the sixth from the end lies
  // in the first, the second from the end in the other.
  crc[crc.size() - 6] ^= 1;
  std::string length = good;
  length[length.size() - 2] ^= 1;
  std::string data = good;
  data[data.size() / 2] ^= 0x10;
  const struct {
    std::string bytes;
    const char* what;
  } cases[] = {
      {good.substr(0, good.size() - 3), "a cut trailer"},
      {good.substr(0, good.size() / 2), "cut in the data"},
      {good.substr(0, 5), "cut in the header"},
      {crc, "another CRC-32"},
      {length, "another length"},
      {data, "a changed byte in the data"},
      {"plain text\n", "no gzip file"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_NE(Gunzip(c.bytes, out, 1 << 30), "") << c.what;
  }
  std::string out;
  // The file is good, but its text is far longer than 1000 bytes.
  EXPECT_EQ(Gunzip(good, out, 1000), "more output than allowed");
}

}  // namespace
