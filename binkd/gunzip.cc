/*
 * Inflates gzip data as a state machine whose whole state lies in GunzipReader, so that it can
 * stop when the window fills and go on at the next call. NextGunzipBlock repeats Step, which runs
 * the stage the reader is in: member header, block header, codes or stored bytes, member end.
 * Input comes through NextByte, and through Take where bits are wanted; output goes through Put
 * into the window, which also serves as the history matches copy from. A failure leaves its reason
 * in `error`, and no block is handed out after that.
 */
#include "binkd/gunzip.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr int kDistanceCodes = 30;
constexpr size_t kWindow = 32768;  // the farthest a match reaches back
constexpr size_t kBlock = 65536;   // the output handed out at once
constexpr size_t kLongestMatch = 258;
constexpr size_t kInBlock = 65536;

// The first reason stays: a read error noted by NextByte is not replaced when its caller then
// reports that the data ends.
bool Fail(GunzipReader& r, std::string why) {
  if (r.error.empty()) r.error = std::move(why);
  return false;
}

// The next byte of the input, or -1 at its end (or when it cannot be read).
int NextByte(GunzipReader& r) {
  if (r.inAt == r.in.size()) {
    // Without a descriptor `in` holds the whole input, so there is nothing to refill it from.
    if (r.fd < 0) return -1;
    ssize_t got;
    do {
      got = read(r.fd, r.inBlock.data(), r.inBlock.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) Fail(r, std::string("it cannot be read: ") + std::strerror(errno));
    if (got <= 0) return -1;
    r.in = std::string_view(r.inBlock.data(), static_cast<size_t>(got));
    r.inAt = 0;
  }
  return static_cast<uint8_t>(r.in[r.inAt++]);
}

// The next `need` bits (up to 16), the first bit read the lowest. Fewer than
// 8 bits are left over afterwards: all of them in the last byte read.
uint32_t Take(GunzipReader& r, int need) {
  // With 3 bits left and 5 needed, one byte is added above bit 3, 5 of the 11 bits are taken and 6
  // stay. At most 23 bits are ever held, and a need of 0 reads nothing.
  while (r.bitCount < need) {
    const int byte = NextByte(r);
    if (byte < 0) {
      r.overrun = true;
      return 0;
    }
    r.bits |= static_cast<uint32_t>(byte) << r.bitCount;
    r.bitCount += 8;
  }
  const uint32_t value = r.bits & ((uint32_t{1} << need) - 1);
  r.bits >>= need;
  r.bitCount -= need;
  return value;
}

// The bits left over all belong to the last byte read, so forgetting them puts the reading at the
// next whole byte, where NextByte may be called directly.
void DropToByte(GunzipReader& r) {
  r.bits = 0;
  r.bitCount = 0;
}

// False when the lengths give more codes than there is room for.
bool Build(Huffman& h, const uint8_t* lengths, size_t n) {
  h.count.fill(0);
  for (size_t i = 0; i < n; ++i) ++h.count[lengths[i]];
  // A length of 0 means that the symbol has no code.
  h.count[0] = 0;
  // `left` is the number of codes still free at each length: three codes of 1 bit give 2 - 3 = -1
  // and are refused. Codes left free at the end are allowed; Decode answers -1 for them.
  int left = 1;
  for (size_t len = 1; len <= kMaxCodeBits; ++len) {
    left = left * 2 - h.count[len];
    if (left < 0) return false;
  }
  // `offset` is where the symbols of each length begin. The lengths 2, 1, 3, 3 give the offsets 0,
  // 1, 2 for 1, 2 and 3 bits, and the symbols in the order 1, 0, 2, 3.
  std::array<uint16_t, kMaxCodeBits + 2> offset{};
  for (size_t len = 1; len <= kMaxCodeBits; ++len) {
    offset[len + 1] = static_cast<uint16_t>(offset[len] + h.count[len]);
  }
  for (size_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) h.symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);
  }
  return true;
}

// The next symbol, or -1 for a code the table does not hold (or the input's end).
int Decode(GunzipReader& r, const Huffman& h) {
  // `first` is the lowest code of the current length and `index` the place of its symbol. With the
  // lengths 2, 1, 3, 3 the bits 1, 1, 0 pass by length 1 (first 0) and length 2 (first 2), then
  // give code 6 with first 6 and index 2: symbol 2.
  int code = 0, first = 0, index = 0;
  for (size_t len = 1; len <= kMaxCodeBits; ++len) {
    code |= static_cast<int>(Take(r, 1));
    if (r.overrun) return -1;
    const int count = h.count[len];
    if (code - count < first) {
      const int at = index + (code - first);
      return h.symbol[static_cast<size_t>(at)];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// A length is its base plus the value of its extra bits: symbol 265 is entry 8, base 11 with one
// extra bit, so 11 or 12.
constexpr uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last entry reaches 24577 + 8191 = 32768, just the size of kWindow.
constexpr uint16_t kDistanceBase[] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Checks no bounds: the callers make sure that the window has room.
void Put(GunzipReader& r, char c) {
  r.window[r.filled++] = c;
  ++r.memberLength;
}

void EndBlock(GunzipReader& r) {
  r.stage = r.lastBlock ? GunzipStage::kMemberEnd : GunzipStage::kBlockHeader;
}

// The block's symbols, up to its end code or until the window has no room
// for the longest match.
bool RunCodes(GunzipReader& r) {
  // Room for a whole match is made sure of before each symbol, so a match is never cut in two.
  // When the window is full the stage stays kCodes, and the next call goes on with the next
  // symbol.
  while (r.filled + kLongestMatch <= r.window.size()) {
    const int symbol = Decode(r, r.literals);
    if (symbol < 0) {
      return Fail(r, r.overrun ? "the data ends inside a block"
                               : "a code that is not in the block's table");
    }
    if (symbol < 256) {
      Put(r, static_cast<char>(symbol));
      continue;
    }
    if (symbol == 256) {
      EndBlock(r);
      return true;
    }
    const int lengthCode = symbol - 257;
    // The fixed table has codes for symbols 286 and 287 too, which have no entry in the length
    // tables.
    if (lengthCode >= 29) return Fail(r, "a length code out of range");
    const size_t length = kLengthBase[lengthCode] + Take(r, kLengthExtra[lengthCode]);
    const int distanceCode = Decode(r, r.distances);
    // Extra bits missing after the length code show here as well, since `overrun` stays set.
    if (distanceCode < 0 && r.overrun) return Fail(r, "the data ends inside a block");
    if (distanceCode < 0 || distanceCode >= kDistanceCodes) {
      return Fail(r, "a distance code out of range");
    }
    const size_t distance = kDistanceBase[distanceCode] + Take(r, kDistanceExtra[distanceCode]);
    if (r.overrun) return Fail(r, "the data ends inside a block");
    // The first test keeps a match from copying out of the member before, whose bytes may still be
    // in the window; the second keeps the index inside the window.
    if (distance > r.memberLength || distance > r.filled) {
      return Fail(r, "a distance back past the start of the output");
    }
    // One byte at a time, because a match may overlap what it writes: distance 1 and length 5
    // after "a" add "aaaaa".
    for (size_t i = 0; i < length; ++i) Put(r, r.window[r.filled - distance]);
  }
  return true;
}

// A block larger than the room left keeps its stage and `storedLeft` for the next call; an empty
// one ends at once.
bool RunStored(GunzipReader& r) {
  while (r.storedLeft > 0 && r.filled < r.window.size()) {
    const int byte = NextByte(r);
    if (byte < 0) return Fail(r, "the data ends inside a stored block");
    Put(r, static_cast<char>(byte));
    --r.storedLeft;
  }
  if (r.storedLeft == 0) EndBlock(r);
  return true;
}

bool StartStored(GunzipReader& r) {
  DropToByte(r);
  int bytes[4];
  for (int& byte : bytes) {
    byte = NextByte(r);
    if (byte < 0) return Fail(r, "the data ends inside a stored block");
  }
  const unsigned length = static_cast<unsigned>(bytes[0] | (bytes[1] << 8));
  const unsigned check = static_cast<unsigned>(bytes[2] | (bytes[3] << 8));
  // The second number must be the first with all bits inverted: 05 00 FA FF gives 5 and 0xFFFA, a
  // match.
  if ((length ^ 0xFFFFu) != check) return Fail(r, "a stored block's length fails its check");
  r.storedLeft = length;
  r.stage = GunzipStage::kStored;
  return true;
}

void TakeFixedTables(GunzipReader& r) {
  static const auto tables = [] {
    std::array<uint8_t, kLiteralCodes> lengths{};
    for (size_t i = 0; i < kLiteralCodes; ++i)
      lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::pair<Huffman, Huffman> both;
    Build(both.first, lengths.data(), kLiteralCodes);
    lengths.fill(5);
    // Only 30 of the 32 codes of 5 bits are given out; Decode finds no symbol for the other two.
    Build(both.second, lengths.data(), kDistanceCodes);
    return both;
  }();
  r.literals = tables.first;
  r.distances = tables.second;
  r.stage = GunzipStage::kCodes;
}

bool TakeDynamicTables(GunzipReader& r) {
  const size_t literalCount = Take(r, 5) + 257;
  const size_t distanceCount = Take(r, 5) + 1;
  const size_t lengthCount = Take(r, 4) + 4;
  if (literalCount > 286 || distanceCount > kDistanceCodes) {
    return Fail(r, "too many codes in a block");
  }
  constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::array<uint8_t, 19> codeLengths{};
  for (size_t i = 0; i < lengthCount; ++i) {
    codeLengths[kOrder[i]] = static_cast<uint8_t>(Take(r, 3));
  }
  Huffman lengthCode;
  if (!Build(lengthCode, codeLengths.data(), 19)) return Fail(r, "a bad table of code lengths");

  // The lengths of both tables are read as one run, since a repeat may begin in the first table
  // and end in the second.
  std::array<uint8_t, 286 + kDistanceCodes> lengths{};
  const size_t total = literalCount + distanceCount;
  for (size_t i = 0; i < total;) {
    const int symbol = Decode(r, lengthCode);
    if (symbol < 0) return Fail(r, "a bad code length");
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    size_t times;
    if (symbol == 16) {
      if (i == 0) return Fail(r, "a repeat with nothing before it");
      repeated = lengths[i - 1];
      times = 3 + static_cast<size_t>(Take(r, 2));
    } else if (symbol == 17) {
      times = 3 + static_cast<size_t>(Take(r, 3));
    } else {
      times = 11 + static_cast<size_t>(Take(r, 7));
    }
    // `total` is at most 316, the size of `lengths`, so this check also keeps the writes inside
    // the array.
    if (i + times > total) return Fail(r, "code lengths past the end of the table");
    while (times-- > 0) lengths[i++] = repeated;
  }
  // Take gives 0 once the input has ended, so a repeat count cut short is noticed only here.
  if (r.overrun) return Fail(r, "the data ends inside a block's tables");
  if (lengths[256] == 0) return Fail(r, "a block without an end code");
  if (!Build(r.literals, lengths.data(), literalCount) ||
      !Build(r.distances, lengths.data() + literalCount, distanceCount)) {
    return Fail(r, "a bad Huffman table");
  }
  r.stage = GunzipStage::kCodes;
  return true;
}

bool StartBlock(GunzipReader& r) {
  r.lastBlock = Take(r, 1) != 0;
  const uint32_t type = Take(r, 2);
  if (r.overrun) return Fail(r, "the data ends before a block");
  if (type == 0) return StartStored(r);
  if (type == 1) {
    TakeFixedTables(r);
    return true;
  }
  if (type == 2) return TakeDynamicTables(r);
  return Fail(r, "a block of an unknown type");
}

// Past the member's header, to its deflate data.
bool ReadMemberHeader(GunzipReader& r) {
  constexpr int kExtra = 4, kName = 8, kComment = 16, kHeaderCrc = 2;
  int header[10];
  // Bytes past the end of the input become -1, so a look at the tenth tells whether the header is
  // whole.
  for (int& byte : header) byte = NextByte(r);
  if (header[0] != 0x1F || header[1] != 0x8B) return Fail(r, "not a gzip file");
  if (header[2] != 8 || header[9] < 0) {
    return Fail(r, "the gzip header is cut short or not of deflate");
  }
  const int flags = header[3];
  bool cut = false;
  if ((flags & kExtra) != 0) {
    const int low = NextByte(r), high = NextByte(r);
    cut = high < 0;
    for (int n = cut ? 0 : low | (high << 8); n > 0 && !cut; --n) cut = NextByte(r) < 0;
  }
  // Each text ends with a zero byte; the loop stops there or at -1, the end of the input.
  for (const int text : {kName, kComment}) {
    if ((flags & text) == 0) continue;
    int byte;
    do {
      byte = NextByte(r);
    } while (byte > 0);
    cut = cut || byte < 0;
  }
  if ((flags & kHeaderCrc) != 0) cut = cut || NextByte(r) < 0 || NextByte(r) < 0;
  if (cut) return Fail(r, "the gzip header is cut short or not of deflate");
  // Matches and the length check count from the member's own start, though the window goes on
  // across members.
  r.memberLength = 0;
  r.crc = 0;
  r.stage = GunzipStage::kBlockHeader;
  return true;
}

uint32_t Crc32(uint32_t crc, std::string_view bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The inversion at the end is undone at the start of the next call, so a sum taken in pieces
  // equals the sum over all the bytes at once.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ static_cast<uint8_t>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The member's CRC-32 takes the bytes made since it last did.
void TakeIntoCrc(GunzipReader& r) {
  r.crc = Crc32(r.crc, std::string_view(r.window.data() + r.checkedTo, r.filled - r.checkedTo));
  r.checkedTo = r.filled;
}

// The member's trailer checked; then the next member, or the end.
bool EndMember(GunzipReader& r) {
  // Bytes made since the last block was handed out are not in the sum yet, so they must be added
  // before it is compared.
  TakeIntoCrc(r);
  DropToByte(r);
  uint32_t fields[2] = {0, 0};
  for (uint32_t& field : fields) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int byte = NextByte(r);
      if (byte < 0) return Fail(r, "the gzip trailer is cut short");
      field |= static_cast<uint32_t>(byte) << shift;
    }
  }
  if (fields[0] != r.crc) return Fail(r, "the CRC-32 does not match");
  // The trailer holds the length modulo 2^32, hence the cast.
  if (fields[1] != static_cast<uint32_t>(r.memberLength)) {
    return Fail(r, "the length does not match");
  }
  if (NextByte(r) < 0) {
    r.stage = GunzipStage::kDone;
  } else {
    // NextByte has just moved `inAt` past this byte in the current input block, so one step back
    // is within it.
    --r.inAt;  // the byte just read begins the next member
    r.stage = GunzipStage::kMemberHeader;
  }
  return true;
}

bool Step(GunzipReader& r) {
  switch (r.stage) {
    case GunzipStage::kMemberHeader:
      return ReadMemberHeader(r);
    case GunzipStage::kBlockHeader:
      return StartBlock(r);
    case GunzipStage::kCodes:
      return RunCodes(r);
    case GunzipStage::kStored:
      return RunStored(r);
    case GunzipStage::kMemberEnd:
      return EndMember(r);
    case GunzipStage::kDone:
      break;
  }
  return true;
}

}  // namespace

bool LooksGzipped(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x1F &&
         static_cast<uint8_t>(bytes[1]) == 0x8B;
}

void StartGunzip(GunzipReader& reader, int fd, std::string_view whole) {
  reader = GunzipReader();
  reader.fd = fd;
  if (fd >= 0) {
    reader.inBlock.resize(kInBlock);
  } else {
    reader.in = whole;
  }
  // After the window is moved down, 32768 bytes of history leave room for 65536 new ones and one
  // longest match.
  reader.window.resize(kWindow + kBlock + kLongestMatch);
}

bool NextGunzipBlock(GunzipReader& r, std::string_view& block) {
  if (!r.error.empty()) return false;
  // What was handed out stays only as far back as a match may reach.
  if (r.handedOut == r.filled && r.filled > kWindow) {
    // The two ranges overlap when less than 64 KiB is in use: with 40000 bytes filled, the copy
    // starts at 7232.
    std::memmove(r.window.data(), r.window.data() + r.filled - kWindow, kWindow);
    r.filled = r.handedOut = r.checkedTo = kWindow;
  }
  while (r.stage != GunzipStage::kDone) {
    // A member's end is checked before its last bytes go out.
    const bool full = r.filled + kLongestMatch > r.window.size();
    // kMemberEnd adds no output, so it runs even with a full window.
    if (r.stage != GunzipStage::kMemberEnd && (full || r.filled - r.handedOut >= kBlock)) break;
    // On a failure the bytes made since the last block are withheld, as their member has not
    // passed its check.
    if (!Step(r)) return false;
  }
  TakeIntoCrc(r);
  if (r.filled == r.handedOut) return false;
  block = std::string_view(r.window.data() + r.handedOut, r.filled - r.handedOut);
  r.handedOut = r.filled;
  return true;
}

std::string Gunzip(std::string_view bytes, std::string& out, size_t limit) {
  out.clear();
  GunzipReader reader;
  StartGunzip(reader, -1, bytes);
  std::string_view block;
  while (NextGunzipBlock(reader, block)) {
    // `out` never grows past `limit`, so the subtraction cannot wrap.
    if (block.size() > limit - out.size()) return "more output than allowed";
    out.append(block);
  }
  return reader.error;
}
