#include "binkd/gunzip.h"

#include <array>
#include <cstdint>

namespace {

constexpr int kMaxBits = 15;  // the longest Huffman code of deflate
constexpr int kLiteralCodes = 288;
constexpr int kDistanceCodes = 30;

struct Bits {
  std::string_view in;
  size_t pos = 0;
  uint32_t buffer = 0;
  int count = 0;
  bool overrun = false;  // a read went past the end of the input

  // The next `need` bits (up to 16), the first bit read the lowest.
  uint32_t Take(int need) {
    while (count < need) {
      if (pos >= in.size()) {
        overrun = true;
        return 0;
      }
      buffer |= uint32_t{static_cast<uint8_t>(in[pos++])} << count;
      count += 8;
    }
    const uint32_t value = buffer & ((uint32_t{1} << need) - 1);
    buffer >>= need;
    count -= need;
    return value;
  }

  void DropToByte() {
    buffer = 0;
    count = 0;
  }
};

// A canonical Huffman code: how many codes there are of each length, and the
// symbols in the order of their codes.
struct Huffman {
  std::array<uint16_t, kMaxBits + 1> count{};
  std::array<uint16_t, kLiteralCodes> symbol{};
};

// False when the lengths give more codes than there is room for.
bool Build(Huffman& h, const uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int i = 0; i < n; ++i) ++h.count[lengths[i]];
  h.count[0] = 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - h.count[len];
    if (left < 0) return false;
  }
  std::array<uint16_t, kMaxBits + 2> offset{};
  for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + h.count[len];
  for (int i = 0; i < n; ++i) {
    if (lengths[i] != 0) h.symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);
  }
  return true;
}

// The next symbol, or -1 for a code the table does not hold.
int Decode(Bits& bits, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= static_cast<int>(bits.Take(1));
    if (bits.overrun) return -1;
    const int count = h.count[len];
    if (code - count < first) return h.symbol[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

constexpr uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The symbols of one block up to its end code.
std::string InflateCodes(Bits& bits, const Huffman& literals, const Huffman& distances,
                         std::string& out, size_t limit) {
  for (;;) {
    const int symbol = Decode(bits, literals);
    if (symbol < 0) return "a code that is not in the block's table";
    if (symbol < 256) {
      if (out.size() >= limit) return "more output than allowed";
      out.push_back(static_cast<char>(symbol));
      continue;
    }
    if (symbol == 256) return "";
    const int lengthCode = symbol - 257;
    if (lengthCode >= 29) return "a length code out of range";
    const size_t length = kLengthBase[lengthCode] + bits.Take(kLengthExtra[lengthCode]);
    const int distanceCode = Decode(bits, distances);
    if (distanceCode < 0 || distanceCode >= kDistanceCodes) return "a distance code out of range";
    const size_t distance = kDistanceBase[distanceCode] + bits.Take(kDistanceExtra[distanceCode]);
    if (bits.overrun) return "the data ends inside a block";
    if (distance > out.size()) return "a distance back past the start of the output";
    if (length > limit - out.size()) return "more output than allowed";
    for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
}

std::string InflateStored(Bits& bits, std::string& out, size_t limit) {
  bits.DropToByte();
  if (bits.in.size() - bits.pos < 4) return "the data ends inside a stored block";
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bits.in[bits.pos + i]); };
  const unsigned length = byte(0) | (byte(1) << 8);
  const unsigned check = byte(2) | (byte(3) << 8);
  bits.pos += 4;
  if ((length ^ 0xFFFFu) != check) return "a stored block's length fails its check";
  if (bits.in.size() - bits.pos < length) return "the data ends inside a stored block";
  if (length > limit - out.size()) return "more output than allowed";
  out.append(bits.in.substr(bits.pos, length));
  bits.pos += length;
  return "";
}

std::string InflateFixed(Bits& bits, std::string& out, size_t limit) {
  static const auto tables = [] {
    std::array<uint8_t, kLiteralCodes> lengths{};
    for (int i = 0; i < kLiteralCodes; ++i)
      lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::pair<Huffman, Huffman> both;
    Build(both.first, lengths.data(), kLiteralCodes);
    lengths.fill(5);
    Build(both.second, lengths.data(), kDistanceCodes);
    return both;
  }();
  return InflateCodes(bits, tables.first, tables.second, out, limit);
}

std::string InflateDynamic(Bits& bits, std::string& out, size_t limit) {
  const int literalCount = static_cast<int>(bits.Take(5)) + 257;
  const int distanceCount = static_cast<int>(bits.Take(5)) + 1;
  const int lengthCount = static_cast<int>(bits.Take(4)) + 4;
  if (literalCount > 286 || distanceCount > kDistanceCodes) return "too many codes in a block";
  constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::array<uint8_t, 19> codeLengths{};
  for (int i = 0; i < lengthCount; ++i) codeLengths[kOrder[i]] = static_cast<uint8_t>(bits.Take(3));
  Huffman lengthCode;
  if (!Build(lengthCode, codeLengths.data(), 19)) return "a bad table of code lengths";

  std::array<uint8_t, 286 + kDistanceCodes> lengths{};
  const int total = literalCount + distanceCount;
  for (int i = 0; i < total;) {
    const int symbol = Decode(bits, lengthCode);
    if (symbol < 0) return "a bad code length";
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    int times;
    if (symbol == 16) {
      if (i == 0) return "a repeat with nothing before it";
      repeated = lengths[i - 1];
      times = 3 + static_cast<int>(bits.Take(2));
    } else if (symbol == 17) {
      times = 3 + static_cast<int>(bits.Take(3));
    } else {
      times = 11 + static_cast<int>(bits.Take(7));
    }
    if (i + times > total) return "code lengths past the end of the table";
    while (times-- > 0) lengths[i++] = repeated;
  }
  if (bits.overrun) return "the data ends inside a block's tables";
  if (lengths[256] == 0) return "a block without an end code";
  Huffman literals, distances;
  if (!Build(literals, lengths.data(), literalCount) ||
      !Build(distances, lengths.data() + literalCount, distanceCount)) {
    return "a bad Huffman table";
  }
  return InflateCodes(bits, literals, distances, out, limit);
}

// Inflates one deflate stream from `bits`; the position ends at the byte after it.
std::string Inflate(Bits& bits, std::string& out, size_t limit) {
  for (bool last = false; !last;) {
    last = bits.Take(1) != 0;
    const uint32_t type = bits.Take(2);
    if (bits.overrun) return "the data ends before a block";
    std::string error;
    if (type == 0) {
      error = InflateStored(bits, out, limit);
    } else if (type == 1) {
      error = InflateFixed(bits, out, limit);
    } else if (type == 2) {
      error = InflateDynamic(bits, out, limit);
    } else {
      error = "a block of an unknown type";
    }
    if (!error.empty()) return error;
    if (bits.overrun) return "the data ends inside a block";
  }
  bits.DropToByte();
  return "";
}

uint32_t Crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char b : bytes) crc = table[(crc ^ static_cast<uint8_t>(b)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

uint32_t Le32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// Past the member header at `at`: the position of its deflate data, or npos.
size_t SkipHeader(std::string_view bytes, size_t at) {
  constexpr uint8_t kExtra = 4, kName = 8, kComment = 16, kHeaderCrc = 2;
  if (bytes.size() - at < 10 || static_cast<uint8_t>(bytes[at + 2]) != 8) return std::string::npos;
  const auto flags = static_cast<uint8_t>(bytes[at + 3]);
  size_t pos = at + 10;
  if ((flags & kExtra) != 0) {
    if (bytes.size() - pos < 2) return std::string::npos;
    pos += 2 + (static_cast<uint8_t>(bytes[pos]) | (static_cast<uint8_t>(bytes[pos + 1]) << 8));
  }
  for (const uint8_t text : {kName, kComment}) {
    if ((flags & text) == 0) continue;
    pos = bytes.find('\0', pos);
    if (pos == std::string::npos) return pos;
    ++pos;
  }
  if ((flags & kHeaderCrc) != 0) pos += 2;
  return pos <= bytes.size() ? pos : std::string::npos;
}

}  // namespace

bool LooksGzipped(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x1F &&
         static_cast<uint8_t>(bytes[1]) == 0x8B;
}

std::string Gunzip(std::string_view bytes, std::string& out, size_t limit) {
  out.clear();
  size_t at = 0;
  do {
    if (!LooksGzipped(bytes.substr(at))) return "not a gzip file";
    const size_t data = SkipHeader(bytes, at);
    if (data == std::string::npos) return "the gzip header is cut short or not of deflate";
    const size_t start = out.size();
    Bits bits;
    bits.in = bytes;
    bits.pos = data;
    if (std::string error = Inflate(bits, out, limit); !error.empty()) return error;
    if (bytes.size() - bits.pos < 8) return "the gzip trailer is cut short";
    const std::string_view member = std::string_view(out).substr(start);
    if (Le32(bytes, bits.pos) != Crc32(member)) return "the CRC-32 does not match";
    if (Le32(bytes, bits.pos + 4) != static_cast<uint32_t>(member.size())) {
      return "the length does not match";
    }
    at = bits.pos + 8;
  } while (at < bytes.size());
  return "";
}
