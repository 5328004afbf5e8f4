#pragma once
// Helpers of the GIF reader tests: fixtures and hand-built files.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace qx::readertest {

using Bytes = std::vector<std::uint8_t>;

inline std::string FixturePath(const std::string& name) {
  return std::string(QX_SOURCE_DIR) + "/tests/gif/fixtures/" + name;
}

// A file's bytes (none when it cannot be read).
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes Fixture(const std::string& name) { return ReadFile(FixturePath(name)); }

inline void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(std::uint8_t(b));
}
inline void AppendWord(Bytes& out, unsigned v) { Append(out, {int(v & 0xFF), int(v >> 8)}); }

// Packs codes of the given bit widths least significant bit first, as GIF stores them.
inline Bytes PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
  Bytes out;
  std::uint32_t acc = 0;
  unsigned bits = 0;
  for (auto [code, width] : codes) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(std::uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) out.push_back(std::uint8_t(acc));
  return out;
}

// A valid code stream that sends every pixel as a literal: the code width follows the
// table the decoder builds, and a clear comes before the table would fill.
inline Bytes LiteralCodes(const Bytes& pixels, int minCodeSize, bool withEnd = true) {
  const unsigned clear = 1u << minCodeSize;
  std::vector<std::pair<unsigned, unsigned>> codes;
  unsigned width = 0, next = 0, sinceClear = 0;
  for (std::size_t i = 0; i <= pixels.size(); ++i) {
    if (i == 0 || next == 4095) {
      width = minCodeSize + 1;
      codes.push_back({clear, i == 0 ? width : 12});
      next = clear + 2;
      sinceClear = 0;
    }
    if (i == pixels.size()) break;
    codes.push_back({pixels[i], width});
    if (sinceClear++ > 0) {
      ++next;
      if (next == (1u << width) && width < 12) ++width;
    }
  }
  if (withEnd) codes.push_back({clear + 1, width});
  return PackCodes(codes);
}

// Data sub-blocks of at most 255 bytes and the terminator.
inline Bytes SubBlocks(const Bytes& data) {
  Bytes out;
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  out.push_back(0);
  return out;
}

// "GIF89a", a logical screen of width x height and a global table of 2^tableBits entries
// (none when tableBits is 0); the table's colours are given, the rest black.
inline Bytes Header(unsigned width, unsigned height, int tableBits,
                    const Bytes& rgb = {}) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  AppendWord(out, width);
  AppendWord(out, height);
  Append(out, {tableBits ? 0x80 | ((tableBits - 1) << 4) | (tableBits - 1) : 0, 0, 0});
  if (tableBits) {
    Bytes table = rgb;
    if (table.empty())
      for (int i = 0; i < (1 << tableBits); ++i) Append(table, {i, i, i});
    table.resize(std::size_t(3) << tableBits, 0);
    out.insert(out.end(), table.begin(), table.end());
  }
  return out;
}

// An image descriptor (no local table unless packed says so) followed by the code size
// byte and the code stream in sub-blocks.
inline Bytes Image(unsigned left, unsigned top, unsigned width, unsigned height, int minCodeSize,
                   const Bytes& codeStream, int packed = 0, const Bytes& localTable = {}) {
  Bytes out = {0x2C};
  AppendWord(out, left);
  AppendWord(out, top);
  AppendWord(out, width);
  AppendWord(out, height);
  out.push_back(std::uint8_t(packed));
  out.insert(out.end(), localTable.begin(), localTable.end());
  out.push_back(std::uint8_t(minCodeSize));
  Bytes blocks = SubBlocks(codeStream);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline const Bytes kTrailer = {0x3B};

// A graphic control extension: disposal method, delay, transparent index (-1: none).
inline Bytes Control(int disposal, int delay, int transparent = -1) {
  return {0x21, 0xF9, 4, std::uint8_t((disposal << 2) | (transparent >= 0 ? 1 : 0)), std::uint8_t(delay & 0xFF),
          std::uint8_t(delay >> 8), std::uint8_t(transparent >= 0 ? transparent : 0), 0};
}

// The looping extension (NETSCAPE2.0, loop for ever).
inline const Bytes kLoop = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};

}  // namespace qx::readertest
