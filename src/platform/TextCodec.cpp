/*
 * Turns single-byte and UTF-16 text into UTF-8 one code point at a time, both decoders passing
 * what they find to AppendUtf8 and stopping at a zero or at the given length, whichever comes
 * first.
 */
#include "platform/TextCodec.h"

namespace qx {

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example, 0x20AC gives the bytes E2 82 AC: the top 4 bits, then two groups of 6.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string Windows1252ToUtf8(const std::uint8_t* s, std::size_t n) {
  // 0x80..0x9F; the rest of the code page is Latin-1.
  static constexpr std::uint16_t k80[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (std::size_t i = 0; i < n && s[i]; ++i)
    AppendUtf8(out, s[i] >= 0x80 && s[i] < 0xA0 ? k80[s[i] - 0x80] : s[i]);
  return out;
}

std::string Utf16LeToUtf8(const std::uint8_t* s, std::size_t units) {
  auto unit = [s](std::size_t i) { return std::uint32_t(s[2 * i]) | std::uint32_t(s[2 * i + 1]) << 8; };
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = unit(i);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const std::uint32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
        // half is then skipped, as it is used up.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else {
        // The index stays put, so the unit after a lone high surrogate is still decoded as a
        // character of its own.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace qx
