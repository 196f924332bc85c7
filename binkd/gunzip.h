// The gzip files logrotate leaves (RFC 1952), inflated (RFC 1951) by the
// program itself, with nothing but the standard library, a block at a time:
// however large the file, the reading holds its 32 KiB window, one block of
// output and one of input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Does `bytes` begin as a gzip file does (1F 8B)?
bool LooksGzipped(std::string_view bytes);

constexpr int kLiteralCodes = 288;
constexpr int kMaxCodeBits = 15;

// A canonical Huffman code: how many codes there are of each length, and the
// symbols in the order of their codes.
struct Huffman {
  std::array<uint16_t, kMaxCodeBits + 1> count{};
  std::array<uint16_t, kLiteralCodes> symbol{};
};

// Where the inflating stands between two blocks of output.
enum class GunzipStage { kMemberHeader, kBlockHeader, kCodes, kStored, kMemberEnd, kDone };

struct GunzipReader {
  // The compressed bytes: read from `fd` a block at a time, or all in `in`.
  int fd = -1;
  std::vector<char> inBlock;
  std::string_view in;
  size_t inAt = 0;
  uint32_t bits = 0;  // bits taken from the input and not used yet, the first the lowest
  int bitCount = 0;
  bool overrun = false;  // the input ended where more was needed

  GunzipStage stage = GunzipStage::kMemberHeader;
  bool lastBlock = false;
  Huffman literals, distances;
  size_t storedLeft = 0;

  // The output: the last 32 KiB of it that a match may copy from, then the
  // block being made.
  std::vector<char> window;
  size_t filled = 0;     // bytes of `window` in use
  size_t handedOut = 0;  // of those, the bytes already handed out
  size_t checkedTo = 0;  // of those, the bytes the member's CRC-32 has taken
  uint64_t memberLength = 0;
  uint32_t crc = 0;

  std::string error;  // why the file cannot be inflated
};

// Starts inflating the gzip file open as `fd` (read from where it stands),
// or, with `fd` of -1, the bytes of `whole`, which must outlive the reading.
void StartGunzip(GunzipReader& reader, int fd, std::string_view whole = {});

// The next block of the output (at most 64 KiB), valid up to the next call;
// false at the end of the last member, or with `reader.error` set when the
// file is damaged, cut short or cannot be read. Each member's CRC-32 and
// length are checked before its last bytes are handed out.
bool NextGunzipBlock(GunzipReader& reader, std::string_view& block);

// Inflates every member of the gzip file `bytes` into `out`. "" on success,
// else what is wrong; `out` is then undefined. More than `limit` bytes of
// output is an error too.
std::string Gunzip(std::string_view bytes, std::string& out, size_t limit);
