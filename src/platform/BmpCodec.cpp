#include "platform/BmpCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace {

// Compression values of the header.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Header sizes.
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kV2Header = 52;
constexpr std::uint32_t kV3Header = 56;
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kV5Header = 124;
constexpr std::uint32_t kOs2MinHeader = 16;
constexpr std::uint32_t kOs2MaxHeader = 64;

constexpr std::size_t kFileHeader = 14;
// Rows that n bytes of RLE data can reach: a 4-byte delta moves down at most 255 rows.
constexpr std::int64_t RleRowsReachable(std::int64_t n) { return 1 + 255 * (n / 4) + (n % 4) / 2; }

[[noreturn]] void Invalid() { throw EInvalidGraphic(msg::InvalidBitmap); }

// What the headers say, in one shape for every header version.
struct DibHeader {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // always positive; topDown tells the row order
  bool topDown = false;
  int planes = 0;
  int bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool core = false;                      // colour table of 3-byte entries
  bool os2 = false;                       // OS/2 2.x compression values
};

DibHeader ReadHeader(ByteReader& r) {
  DibHeader h;
  h.headerSize = r.U32();
  const std::uint32_t size = h.headerSize;
  if (size == kCoreHeader) {
    h.core = true;
    h.width = r.U16();
    h.height = r.U16();
    h.planes = r.U16();
    h.bpp = r.U16();
    return h;
  }
  const bool info = size == kInfoHeader || size == kV2Header || size == kV3Header ||
                    size == kV4Header || size == kV5Header;
  h.os2 = !info && size >= kOs2MinHeader && size <= kOs2MaxHeader;
  if (!info && !h.os2) Invalid();
  // The INFO layout; a shorter OS/2 2.x header leaves its missing fields zero.
  std::uint8_t p[kV5Header] = {};  // p[n] is the header's byte n
  std::memcpy(p + 4, r.Take(size - 4), size - 4);
  const ByteReader f(p, sizeof p, Invalid);
  const std::int32_t w = f.I32(4), ht = f.I32(8);
  if (w < 0 || ht == std::numeric_limits<std::int32_t>::min()) Invalid();
  h.width = w;
  h.topDown = ht < 0;
  h.height = ht < 0 ? -std::int64_t(ht) : ht;
  h.planes = f.U16(12);
  h.bpp = f.U16(14);
  h.compression = f.U32(16);
  h.colorsUsed = f.U32(32);
  if (info && size >= kV2Header) {
    h.masks[0] = f.U32(40);
    h.masks[1] = f.U32(44);
    h.masks[2] = f.U32(48);
  }
  if (info && size >= kV3Header) h.masks[3] = f.U32(52);
  return h;
}

void Validate(const DibHeader& h) {
  if (h.planes != 1) Invalid();
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
    Invalid();
  if (h.width <= 0 || h.height <= 0) Invalid();
  CheckPictureSize(h.width, h.height);
  switch (h.compression) {
    case kBiRgb:
      break;
    case kBiRle8:
      if (h.bpp != 8 || h.topDown) Invalid();
      break;
    case kBiRle4:
      if (h.bpp != 4 || h.topDown) Invalid();
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      // OS/2 2.x uses these values for Huffman and RLE24.
      if (h.os2 || (h.bpp != 16 && h.bpp != 32)) Invalid();
      break;
    default:
      Invalid();
  }
}

// One colour channel of a bit-field pixel, scaled to 8 bits (shorter fields shift left,
// as 15 and 16-bit pixels read back).
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      bits = std::bit_width(m >> shift);
    }
  }
  int Value(std::uint32_t px) const {
    if (!bits) return 0;
    std::uint32_t v = (px & mask) >> shift;
    return bits >= 8 ? int(v >> (bits - 8)) : int(v << (8 - bits)) & 0xFF;
  }
};

// Stores a row of file bytes as bitmap row y counted from the bottom.
std::uint8_t* StoredRow(Bitmap& bmp, std::int64_t y) {
  return bmp.Bits() + std::size_t(y) * std::size_t(bmp.Stride());
}

// Uncompressed (BI_RGB and BI_BITFIELDS) pixel data at r's position.
Bitmap ReadUncompressed(ByteReader& r, const DibHeader& h, const Palette& palette,
                        std::size_t& end) {
  const std::int64_t rowBytes = DibStride(h.width, h.bpp);
  const std::int64_t lastRow = (h.width * h.bpp + 7) / 8;  // the last row may lack padding
  const auto remaining = std::int64_t(r.Remaining());
  if (lastRow > remaining || (h.height - 1) > (remaining - lastRow) / rowBytes) Invalid();

  // Choose the bitmap's format.
  PixelFormat pf = PixelFormat::pf24bit;
  bool direct = true;  // file rows are the bitmap's rows
  const bool fields = h.compression == kBiBitfields || h.compression == kBiAlphaBitfields;
  const std::uint32_t r5 = 0x7C00, g5 = 0x03E0, b5 = 0x001F;
  switch (h.bpp) {
    case 1: pf = PixelFormat::pf1bit; break;
    case 4: pf = PixelFormat::pf4bit; break;
    case 8: pf = PixelFormat::pf8bit; break;
    case 16:
      if (!fields || (h.masks[0] == r5 && h.masks[1] == g5 && h.masks[2] == b5))
        pf = PixelFormat::pf15bit;
      else if (h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F)
        pf = PixelFormat::pf16bit;
      else
        direct = false;
      break;
    case 24: break;
    case 32:
      pf = PixelFormat::pf32bit;
      direct = !fields || (h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF);
      break;
  }
  if (DibStride(h.width, BitsPerPixel(pf)) > std::numeric_limits<int>::max()) Invalid();

  Bitmap bmp(int(h.width), int(h.height), pf);
  if (IsPalettised(pf)) bmp.SetPalette(palette);
  const std::size_t start = r.Pos();
  const std::uint8_t* data = r.Take(std::size_t(remaining));
  const Channel cr(h.masks[0]), cg(h.masks[1]), cb(h.masks[2]);
  for (std::int64_t i = 0; i < h.height; ++i) {
    const std::uint8_t* src = data + std::size_t(i * rowBytes);
    const std::int64_t have = std::min(rowBytes, remaining - i * rowBytes);
    std::uint8_t* dst = StoredRow(bmp, h.topDown ? h.height - 1 - i : i);
    if (direct) {
      std::memcpy(dst, src, std::size_t(std::min<std::int64_t>(have, bmp.Stride())));
      if (pf == PixelFormat::pf32bit)
        for (std::int64_t x = 0; x < h.width; ++x) dst[4 * x + 3] = 0;
      continue;
    }
    for (std::int64_t x = 0; x < h.width; ++x) {
      std::uint32_t px = h.bpp == 16 ? LittleEndian16(src + 2 * x) : LittleEndian32(src + 4 * x);
      std::uint8_t* o = dst + (pf == PixelFormat::pf32bit ? 4 : 3) * x;
      o[0] = std::uint8_t(cb.Value(px));
      o[1] = std::uint8_t(cg.Value(px));
      o[2] = std::uint8_t(cr.Value(px));
      if (pf == PixelFormat::pf32bit) o[3] = 0;
    }
  }
  end = start + std::size_t(std::min(remaining, rowBytes * h.height));
  return bmp;
}

// BI_RLE8 / BI_RLE4 data at r's position: runs, end of line, end of bitmap, delta and
// absolute runs. Any pixel that would fall outside the image makes the file invalid;
// pixels the data skips keep index 0. Data that cannot reach the picture's top row (even
// by deltas alone) is refused before the rows are allocated.
Bitmap ReadRle(ByteReader& r, const DibHeader& h, const Palette& palette, std::size_t& end) {
  if (h.height > RleRowsReachable(std::int64_t(r.Remaining()))) Invalid();
  const bool four = h.compression == kBiRle4;
  Bitmap bmp(int(h.width), int(h.height), four ? PixelFormat::pf4bit : PixelFormat::pf8bit);
  bmp.SetPalette(palette);
  const std::int64_t w = h.width, ht = h.height;
  std::int64_t x = 0, y = 0;
  auto put = [&](int index) {
    std::uint8_t* row = StoredRow(bmp, y);
    if (four) {
      std::uint8_t& b = row[x >> 1];
      b = (x & 1) ? std::uint8_t((b & 0xF0) | index) : std::uint8_t((b & 0x0F) | (index << 4));
    } else {
      row[x] = std::uint8_t(index);
    }
    ++x;
  };
  auto fits = [&](std::int64_t n) {
    if (y >= ht || x + n > w) Invalid();
  };
  for (;;) {
    const int count = r.U8();
    const int value = r.U8();
    if (count > 0) {  // a run of count pixels
      fits(count);
      for (int i = 0; i < count; ++i)
        put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      if (++y > ht) Invalid();
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      x += r.U8();
      y += r.U8();
      if (x > w || y > ht) Invalid();
    } else {  // absolute run of value pixels, padded to a 16-bit boundary
      fits(value);
      const int bytes = four ? (value + 1) / 2 : value;
      const std::uint8_t* p = r.Take(std::size_t(bytes));
      for (int i = 0; i < value; ++i)
        put(four ? ((i & 1) ? (p[i >> 1] & 0x0F) : (p[i >> 1] >> 4)) : p[i]);
      if (bytes & 1) r.Skip(1);
    }
  }
  end = r.Pos();
  return bmp;
}

// The header at r's position and the bit-field masks that follow an INFO header.
DibHeader ReadHeaderAndMasks(ByteReader& r) {
  DibHeader h = ReadHeader(r);
  Validate(h);
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    if (h.headerSize == kInfoHeader) {  // the masks follow the header
      for (int i = 0; i < (h.compression == kBiAlphaBitfields ? 4 : 3); ++i) h.masks[i] = r.U32();
    }
  }
  return h;
}

// Colour table at r's position: as many entries as the header says (all the format can
// hold when it says 0), fewer when only room bytes are left for it.
Palette ReadColorTable(ByteReader& r, const DibHeader& h, std::size_t room) {
  Palette palette;
  if (h.bpp > 8) return palette;
  const std::uint32_t capacity = 1u << h.bpp;
  const std::size_t entry = h.core ? 3 : 4;
  std::size_t count = (h.core || h.colorsUsed == 0) ? capacity : std::min(h.colorsUsed, capacity);
  count = std::min(count, room / entry);
  const std::uint8_t* t = r.Take(count * entry);
  palette.reserve(count);
  for (std::size_t i = 0; i < count; ++i, t += entry) palette.push_back(RGB(t[2], t[1], t[0]));
  return palette;
}

Bitmap ReadPixels(ByteReader& r, const DibHeader& h, const Palette& palette, std::size_t& end) {
  if (h.compression == kBiRle8 || h.compression == kBiRle4) return ReadRle(r, h, palette, end);
  return ReadUncompressed(r, h, palette, end);
}

Bitmap Decode(const std::uint8_t* data, std::size_t size, std::size_t& end) {
  ByteReader r(data, size, Invalid);
  if (r.U8() != 'B' || r.U8() != 'M') Invalid();
  r.Skip(8);  // file size and reserved words: not relied upon
  const std::uint32_t offBits = r.U32();
  const DibHeader h = ReadHeaderAndMasks(r);
  // The pixel data's offset bounds the colour table; 0 and offsets inside the headers are
  // ignored.
  const std::size_t tableStart = r.Pos();
  const std::size_t room = offBits > tableStart ? offBits - tableStart : std::numeric_limits<std::size_t>::max();
  const Palette palette = ReadColorTable(r, h, room);
  if (offBits > r.Pos()) r.Seek(offBits);
  return ReadPixels(r, h, palette, end);
}

void WriteInfoHeader(Stream& s, const Bitmap& b, std::uint32_t compression, std::uint32_t colors) {
  s.WriteDWord(kInfoHeader);
  s.WriteDWord(std::uint32_t(b.Width()));
  s.WriteDWord(std::uint32_t(b.Height()));
  s.WriteWord(1);
  s.WriteWord(std::uint16_t(b.BitsPerPixel()));
  s.WriteDWord(compression);
  s.WriteDWord(std::uint32_t(b.ImageSize()));
  s.WriteDWord(0);  // no resolution
  s.WriteDWord(0);
  s.WriteDWord(colors);
  s.WriteDWord(0);
}

}  // namespace

Bitmap ReadBmp(const std::uint8_t* data, std::size_t size) {
  std::size_t end = 0;
  return Decode(data, size, end);
}

Bitmap ReadDib(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bits) {
  ByteReader info(header.data(), header.size(), Invalid);
  const DibHeader h = ReadHeaderAndMasks(info);
  const Palette palette = ReadColorTable(info, h, info.Remaining());
  ByteReader pixels(bits.data(), bits.size(), Invalid);
  std::size_t end = 0;
  return ReadPixels(pixels, h, palette, end);
}

Bitmap ReadBmp(Stream& stream) {
  const std::int64_t start = stream.Position();
  const std::int64_t size = stream.Size() - start;
  if (size <= 0) Invalid();
  std::vector<std::uint8_t> data;
  try {
    data.resize(std::size_t(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::OutOfMemory);
  }
  data.resize(stream.Read(data.data(), data.size()));
  std::size_t end = 0;
  Bitmap bmp = Decode(data.data(), data.size(), end);
  stream.Seek(start + std::int64_t(end), SeekOrigin::Begin);
  return bmp;
}

void WriteBmp(const Bitmap& bitmap, Stream& stream) {
  const PixelFormat pf = bitmap.GetPixelFormat();
  const bool fields = pf == PixelFormat::pf16bit;
  Palette table;
  if (IsPalettised(pf)) {
    table = bitmap.GetPalette();
    if (table.empty()) table.push_back(clBlack);  // every index reads black
  }
  const auto offset = std::uint32_t(kFileHeader + kInfoHeader + (fields ? 12 : 0) + table.size() * 4);
  stream.WriteBuffer("BM", 2);
  stream.WriteDWord(offset + std::uint32_t(bitmap.ImageSize()));
  stream.WriteDWord(0);
  stream.WriteDWord(offset);
  WriteInfoHeader(stream, bitmap, fields ? kBiBitfields : kBiRgb, std::uint32_t(table.size()));
  if (fields) {
    stream.WriteDWord(0xF800);
    stream.WriteDWord(0x07E0);
    stream.WriteDWord(0x001F);
  }
  std::vector<std::uint8_t> quads;
  quads.reserve(table.size() * 4);
  for (TColor c : table) {
    quads.insert(quads.end(), {std::uint8_t(GetBValue(c)), std::uint8_t(GetGValue(c)),
                               std::uint8_t(GetRValue(c)), 0});
  }
  stream.WriteBuffer(quads.data(), quads.size());
  stream.WriteBuffer(bitmap.Bits(), bitmap.ImageSize());
}

}  // namespace qx
