#include "gif/LZWDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gif/GIFMessages.h"
#include "platform/Exceptions.h"

namespace qx {

namespace {

constexpr unsigned kMaxBits = 12;
constexpr unsigned kTableSize = 1u << kMaxBits;

// The string table: every entry is its prefix entry plus one last byte; `length` keeps the
// string's length so that it can be written back to front without a stack.
struct StringTable {
  std::uint16_t prefix[kTableSize];
  std::uint8_t suffix[kTableSize];
  std::uint8_t first[kTableSize];
  std::uint16_t length[kTableSize];
};

// Writes the string of `code` ending just before `end`.
inline void WriteString(const StringTable& t, unsigned code, std::uint8_t* end) {
  std::uint8_t* p = end;
  for (unsigned len = t.length[code]; len > 0; --len) {
    *--p = t.suffix[code];
    code = t.prefix[code];
  }
}

}  // namespace

bool LZWEndsAtOnce(int minCodeSize, const std::uint8_t* data, std::size_t size) {
  if (minCodeSize < 1 || minCodeSize > kMaxMinCodeSize) return false;
  // Before any string the codes keep their first width.
  const unsigned width = unsigned(minCodeSize) + 1;
  const unsigned clearCode = 1u << minCodeSize;
  std::uint32_t bitBuffer = 0;
  unsigned bitCount = 0;
  for (std::size_t in = 0;;) {
    while (bitCount < width) {
      if (in == size) return false;
      bitBuffer |= std::uint32_t(data[in++]) << bitCount;
      bitCount += 8;
    }
    const unsigned code = bitBuffer & ((1u << width) - 1);
    bitBuffer >>= width;
    bitCount -= width;
    if (code != clearCode) return code == clearCode + 1;
  }
}

std::uint64_t MaxLZWPixels(int minCodeSize, std::size_t size) {
  if (minCodeSize < 1 || minCodeSize > kMaxMinCodeSize) return 0;
  // The k-th code after a clear names at most k bytes (each new entry is one byte longer
  // than the string before it), and no string is longer than the table. Widths follow the
  // table from minCodeSize + 1 bits to 12. Pixels per bit only grow along this schedule,
  // so a stream without clear codes yields the most.
  const std::uint64_t m = std::uint64_t(minCodeSize);
  std::uint64_t bits = std::uint64_t(size) * 8;
  if (bits < m + 1) return 0;
  bits -= m + 1;
  std::uint64_t total = 1;  // the first code: one byte
  // Code k >= 2 is read while the next free entry is 2^m + k, so at the width of that number.
  for (std::uint64_t width = m + 1; width < kMaxBits; ++width) {
    const std::uint64_t lo = std::max<std::uint64_t>(std::uint64_t(1) << (width - 1), (1u << m) + 2) - (1u << m);
    const std::uint64_t hi = (std::uint64_t(1) << width) - 1 - (1u << m);
    if (lo > hi) continue;
    const std::uint64_t take = std::min(hi - lo + 1, bits / width);
    total += take * (2 * lo + take - 1) / 2;
    bits -= take * width;
    if (take < hi - lo + 1) return total;
  }
  const std::uint64_t lo = std::max<std::uint64_t>(std::uint64_t(1) << (kMaxBits - 1), (1u << m) + 2) - (1u << m);
  const std::uint64_t codes = bits / kMaxBits;
  const std::uint64_t ramp = std::min(codes, kTableSize > lo ? kTableSize - lo : 0);
  return total + ramp * (2 * lo + ramp - 1) / 2 + (codes - ramp) * kTableSize;
}

void DecodeLZW(int minCodeSize, const std::uint8_t* data, std::size_t size,
               std::uint8_t* pixels, std::size_t count) {
  if (minCodeSize < 1 || minCodeSize > kMaxMinCodeSize) throw GIFException(gifmsg::InvalidData);
  if (count == 0) return;

  const unsigned clearCode = 1u << minCodeSize;
  const unsigned endCode = clearCode + 1;
  // Above 8 bits the literals past 255 name no byte value.
  const unsigned literals = std::min(clearCode, 256u);
  auto table = std::make_unique<StringTable>();
  StringTable& t = *table;
  for (unsigned c = 0; c < literals; ++c) {
    t.prefix[c] = 0;
    t.suffix[c] = std::uint8_t(c);
    t.first[c] = std::uint8_t(c);
    t.length[c] = 1;
  }

  unsigned codeSize = unsigned(minCodeSize) + 1;
  unsigned nextFree = endCode + 1;
  int previous = -1;  // no previous string right after a clear

  std::uint32_t bitBuffer = 0;
  unsigned bitCount = 0;
  std::size_t in = 0;
  std::size_t produced = 0;
  std::uint8_t scratch[kTableSize];

  while (true) {
    while (bitCount < codeSize) {
      if (in == size) throw GIFException(gifmsg::DecoderUnderrun);
      bitBuffer |= std::uint32_t(data[in++]) << bitCount;
      bitCount += 8;
    }
    const unsigned code = bitBuffer & ((1u << codeSize) - 1);
    bitBuffer >>= codeSize;
    bitCount -= codeSize;

    if (code == clearCode) {
      codeSize = unsigned(minCodeSize) + 1;
      nextFree = endCode + 1;
      previous = -1;
      continue;
    }
    if (code == endCode) throw GIFException(gifmsg::PrematureEnd);  // the image is incomplete

    unsigned length;
    std::uint8_t firstByte;
    const bool selfReference = code == nextFree;
    if (code < nextFree) {
      if (code >= literals && code < clearCode) throw GIFException(gifmsg::InvalidData);
      length = t.length[code];
      firstByte = t.first[code];
    } else if (selfReference) {
      // The entry being built: the previous string plus its own first byte.
      if (previous < 0) throw GIFException(gifmsg::CircularTable);
      length = t.length[previous] + 1u;
      firstByte = t.first[previous];
    } else {
      throw GIFException(gifmsg::InvalidData);
    }

    const std::size_t room = count - produced;
    std::uint8_t* target = length <= room ? pixels + produced : scratch;
    if (selfReference) {
      WriteString(t, unsigned(previous), target + length - 1);
      target[length - 1] = firstByte;
    } else {
      WriteString(t, code, target + length);
    }
    if (target == scratch) {
      std::memcpy(pixels + produced, scratch, room);
      return;
    }
    produced += length;

    if (previous >= 0 && nextFree < kTableSize) {
      t.prefix[nextFree] = std::uint16_t(previous);
      t.suffix[nextFree] = firstByte;
      t.first[nextFree] = t.first[previous];
      t.length[nextFree] = std::uint16_t(t.length[previous] + 1);
      ++nextFree;
      if (nextFree == (1u << codeSize) && codeSize < kMaxBits) ++codeSize;
    }
    previous = int(code);
    if (produced == count) return;
  }
}

}  // namespace qx
