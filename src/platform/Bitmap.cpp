/*
 * Stores a picture as packed rows, bottom row first, in formats of 1 to 32 bits per pixel, and
 * converts between those bits and TColor values. Allocate sets the buffer, width, height and
 * stride together, and ScanLine turns a y into a row address from them. ReadPixel and WritePixel
 * hold the bit layouts that the pixel and row methods share. Palettised pixels store indexes, so a
 * colour is matched against the palette in force when it is written, and a later SetPalette
 * recolours existing pixels without changing them.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/BmpCodec.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

// Dividing the limit avoids the product width * height, which could overflow 64 bits. The floor
// division is still exact: with a limit of 100 and width 30, 100 / 30 = 3, so height 3 passes (90)
// and 4 fails (120). The early return also keeps zero out of the divisor.
bool WithinPictureLimit(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return true;  // nothing to allocate
  return width <= kMaxPicturePixels && height <= kMaxPicturePixels / width;
}

std::string PictureTooLargeMessage(std::int64_t width, std::int64_t height) {
  return Format(msg::PictureTooLarge, std::to_string(width) + " x " + std::to_string(height));
}

// Allocate does not apply this limit; it has only its own stride and memory checks.
void CheckPictureSize(std::int64_t width, std::int64_t height) {
  if (!WithinPictureLimit(width, height)) throw EInvalidGraphic(PictureTooLargeMessage(width, height));
}

// The default covers pf24bit, pfDevice and pfCustom, which ReadRow and WriteRow also treat as
// three-byte pixels.
int BitsPerPixel(PixelFormat pf) {
  switch (pf) {
    case PixelFormat::pf1bit: return 1;
    case PixelFormat::pf4bit: return 4;
    case PixelFormat::pf8bit: return 8;
    case PixelFormat::pf15bit:
    case PixelFormat::pf16bit: return 16;
    case PixelFormat::pf32bit: return 32;
    default: return 24;
  }
}

bool IsPalettised(PixelFormat pf) {
  return pf == PixelFormat::pf1bit || pf == PixelFormat::pf4bit || pf == PixelFormat::pf8bit;
}

int PaletteCapacity(PixelFormat pf) {
  switch (pf) {
    case PixelFormat::pf1bit: return 2;
    case PixelFormat::pf4bit: return 16;
    case PixelFormat::pf8bit: return 256;
    default: return 0;
  }
}

Palette DefaultPalette(PixelFormat pf) {
  Palette p;
  switch (pf) {
    case PixelFormat::pf1bit:
      p = {clBlack, clWhite};
      break;
    case PixelFormat::pf4bit:
      p = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
           0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
      break;
    case PixelFormat::pf8bit:
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) p.push_back(RGB(r * 51, g * 51, b * 51));
      // The 6 x 6 x 6 cube fills 216 entries and these 40 greys complete the 256. They run from 1
      // * 255 / 41 = 6 to 40 * 255 / 41 = 248, so they never duplicate the cube's black or white.
      for (int i = 0; i < 40; ++i) {
        int v = (i + 1) * 255 / 41;
        p.push_back(RGB(v, v, v));
      }
      break;
    default:
      break;
  }
  return p;
}

Bitmap::Bitmap(int width, int height, PixelFormat pf) : format_(pf) {
  palette_ = DefaultPalette(pf);
  SetSize(width, height);
}

void Bitmap::SetSize(int width, int height) { Allocate(width, height, true); }

// The pixels hold no defined value yet, so the caller must write all of them before reading or
// comparing the bitmap.
Bitmap Bitmap::Unfilled(int width, int height, PixelFormat pf) {
  Bitmap bitmap;
  bitmap.format_ = pf;
  bitmap.palette_ = DefaultPalette(pf);
  bitmap.Allocate(width, height, false);
  return bitmap;
}

// Negative sides count as zero, giving an empty buffer. Old pixels are not carried over, while
// format and palette stay as they are.
void Bitmap::Allocate(int width, int height, bool zero) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const std::int64_t stride = DibStride(width, BitsPerPixel());
  if (stride > std::numeric_limits<int>::max()) throw EOutOfMemory(msg::OutOfMemory);
  try {
    const std::size_t size = std::size_t(stride) * std::size_t(height);
    if (zero) {
      bits_.assign(size, 0);
    } else {
      // New bytes, unwritten but for each row's tail past its whole bytes of pixels.
      decltype(bits_) bytes;
      bytes.resize(size);
      // Rounded down, so a byte only partly used by pixels is cleared too: 10 pixels of 1 bit give
      // whole = 1, and the second byte starts at zero. WritePixel preserves the neighbouring bits
      // in such a byte, and operator== compares the padding, so neither may hold leftovers.
      const std::size_t whole = std::size_t(std::int64_t(width) * BitsPerPixel() / 8);
      for (std::size_t y = 0; y < std::size_t(height) && whole < std::size_t(stride); ++y) {
        std::memset(bytes.data() + y * std::size_t(stride) + whole, 0, std::size_t(stride) - whole);
      }
      bits_ = std::move(bytes);
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::OutOfMemory);
  } catch (const std::length_error&) {
    throw EOutOfMemory(msg::OutOfMemory);
  }
  // Set only after the allocation has succeeded, so a failure leaves the old dimensions.
  width_ = width;
  height_ = height;
  stride_ = int(stride);
}

// Surplus entries are cut so that NearestIndex cannot return an index too wide for the pixel. A
// shorter palette stays short; PaletteColor reads the indexes beyond it as black.
void Bitmap::SetPalette(const Palette& palette) {
  palette_ = palette;
  int cap = PaletteCapacity(format_);
  if (cap > 0 && int(palette_.size()) > cap) palette_.resize(std::size_t(cap));
}

std::uint8_t* Bitmap::ScanLine(int y) {
  if (y < 0 || y >= height_) throw EInvalidGraphicOperation(msg::ScanLineRange);
  // Row 0 is the top of the picture but the last in memory: with height 4 and stride 12, y = 0
  // starts at byte 36 and y = 3 at byte 0.
  return bits_.data() + std::size_t(height_ - 1 - y) * std::size_t(stride_);
}

const std::uint8_t* Bitmap::ScanLine(int y) const {
  return const_cast<Bitmap*>(this)->ScanLine(y);
}

namespace {

TColor PaletteColor(const Palette& p, int index) {
  return index < int(p.size()) ? (p[std::size_t(index)] & 0xFFFFFF) : clBlack;
}

// Palette index of a pixel of a palettised row.
int ReadIndex(const std::uint8_t* row, int x, PixelFormat pf) {
  switch (pf) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
    case PixelFormat::pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case PixelFormat::pf4bit: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

TColor ReadPixel(const std::uint8_t* row, int x, PixelFormat pf, const Palette& pal) {
  switch (pf) {
    case PixelFormat::pf1bit:
    case PixelFormat::pf4bit:
    case PixelFormat::pf8bit:
      return PaletteColor(pal, ReadIndex(row, x, pf));
    case PixelFormat::pf15bit: {
      int v = row[2 * x] | (row[2 * x + 1] << 8);
      // The low bits are filled with zeros, so full intensity 31 reads back as 248, not 255.
      return RGB(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
    }
    case PixelFormat::pf16bit: {
      int v = row[2 * x] | (row[2 * x + 1] << 8);
      return RGB(((v >> 11) & 31) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3);
    }
    case PixelFormat::pf32bit:
      return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    default:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
}

// Palettised formats use only index and the others only c. The index must fit the pixel: in the
// 4-bit case a value above 15 would spill into the neighbouring pixel.
void WritePixel(std::uint8_t* row, int x, PixelFormat pf, TColor c, int index) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (pf) {
    case PixelFormat::pf1bit: {
      std::uint8_t mask = std::uint8_t(0x80 >> (x & 7));
      row[x >> 3] = std::uint8_t(index ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
      break;
    }
    case PixelFormat::pf4bit:
      if (x & 1)
        row[x >> 1] = std::uint8_t((row[x >> 1] & 0xF0) | index);
      else
        row[x >> 1] = std::uint8_t((row[x >> 1] & 0x0F) | (index << 4));
      break;
    case PixelFormat::pf8bit:
      row[x] = std::uint8_t(index);
      break;
    case PixelFormat::pf15bit: {
      int v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      row[2 * x] = std::uint8_t(v);
      row[2 * x + 1] = std::uint8_t(v >> 8);
      break;
    }
    case PixelFormat::pf16bit: {
      int v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      row[2 * x] = std::uint8_t(v);
      row[2 * x + 1] = std::uint8_t(v >> 8);
      break;
    }
    case PixelFormat::pf32bit:
      row[4 * x] = std::uint8_t(b);
      row[4 * x + 1] = std::uint8_t(g);
      row[4 * x + 2] = std::uint8_t(r);
      row[4 * x + 3] = 0;
      break;
    default:
      row[3 * x] = std::uint8_t(b);
      row[3 * x + 1] = std::uint8_t(g);
      row[3 * x + 2] = std::uint8_t(r);
      break;
  }
}

}  // namespace

// Picks the smallest squared RGB distance by scanning the whole palette. The strict comparison
// lets the first of equal entries win, and an empty palette gives 0.
int Bitmap::NearestIndex(TColor c) const {
  int best = 0;
  long bestD = -1;
  for (std::size_t i = 0; i < palette_.size(); ++i) {
    long dr = GetRValue(c) - GetRValue(palette_[i]);
    long dg = GetGValue(c) - GetGValue(palette_[i]);
    long db = GetBValue(c) - GetBValue(palette_[i]);
    long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = int(i);
    }
  }
  return best;
}

TColor Bitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clInvalid;
  return ReadPixel(ScanLine(y), x, format_, palette_);
}

void Bitmap::SetPixel(int x, int y, TColor c) {
  // Points outside are dropped silently; the mesh overlay relies on this, as its curves may run
  // beyond the picture.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  int index = IsPalettised(format_) ? NearestIndex(c) : 0;
  WritePixel(ScanLine(y), x, format_, c, index);
}

void Bitmap::ReadRow(int y, TColor* out) const {
  const std::uint8_t* row = ScanLine(y);
  if (format_ == PixelFormat::pf24bit || format_ == PixelFormat::pfDevice ||
      format_ == PixelFormat::pfCustom) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four bytes at a time: B, G, R and a byte beyond the pixel (none past the last one).
      const int width = width_;  // a local: the stores to out could alias the member
      // The last pixel is left to the byte loop because a fourth byte may lie past the buffer: a
      // row of 4 pixels fills exactly 12 bytes.
      for (; x + 1 < width; ++x, row += 3) {
        std::uint32_t v;
        std::memcpy(&v, row, 4);
        // Bytes 10 20 30 xx (hex) load as xx302010, swap to 102030xx and shift to 102030, which is
        // a TColor with red in the low byte.
        out[x] = __builtin_bswap32(v) >> 8;
      }
    }
    for (; x < width_; ++x, row += 3) out[x] = RGB(row[2], row[1], row[0]);
    return;
  }
  for (int x = 0; x < width_; ++x) out[x] = ReadPixel(row, x, format_, palette_);
}

void Bitmap::WriteRow(int y, const TColor* in) {
  std::uint8_t* row = ScanLine(y);
  if (format_ == PixelFormat::pf24bit || format_ == PixelFormat::pfDevice ||
      format_ == PixelFormat::pfCustom) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four bytes at a time: B, G, R and a zero that the next pixel overwrites (the last
      // pixel is written byte by byte, leaving the padding and the next row alone).
      const int width = width_;
      // Must run left to right, since each store puts a zero on the next pixel's first byte.
      for (; x + 1 < width; ++x, row += 3) {
        const std::uint32_t v = __builtin_bswap32(in[x]) >> 8;
        std::memcpy(row, &v, 4);
      }
    }
    for (; x < width_; ++x, row += 3) {
      row[0] = std::uint8_t(in[x] >> 16);
      row[1] = std::uint8_t(in[x] >> 8);
      row[2] = std::uint8_t(in[x]);
    }
    return;
  }
  bool pal = IsPalettised(format_);
  for (int x = 0; x < width_; ++x) WritePixel(row, x, format_, in[x], pal ? NearestIndex(in[x]) : 0);
}

// Converts through a second bitmap, which replaces this one only when complete. Between palettised
// formats, indexes are copied if the palette fits; otherwise each pixel goes through its colour
// and, for a palettised target, is matched to the default palette. A 256-entry palette going to 4
// bits takes that second path.
void Bitmap::SetPixelFormat(PixelFormat pf) {
  if (pf == format_) return;
  Bitmap target(width_, height_, pf);
  if (IsPalettised(pf) && IsPalettised(format_) &&
      palette_.size() <= std::size_t(PaletteCapacity(pf))) {
    // The colour table fits the new size: keep it and every index that names an entry.
    target.SetPalette(palette_);
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* src = ScanLine(y);
      std::uint8_t* dst = target.ScanLine(y);
      for (int x = 0; x < width_; ++x) {
        int index = ReadIndex(src, x, format_);
        // An index beyond the table was displayed as black, so it moves to the entry closest to
        // black.
        if (index >= int(palette_.size())) index = target.NearestIndex(clBlack);
        WritePixel(dst, x, pf, 0, index);
      }
    }
  } else {
    std::vector<TColor> row(static_cast<std::size_t>(width_));
    for (int y = 0; y < height_; ++y) {
      ReadRow(y, row.data());
      target.WriteRow(y, row.data());
    }
  }
  *this = std::move(target);
}

void Bitmap::Draw(Canvas& canvas, const TRect& rect) const { canvas.StretchDraw(rect, *this); }

std::unique_ptr<TGraphic> Bitmap::Clone() const { return std::make_unique<Bitmap>(*this); }

void Bitmap::SaveToStream(Stream& stream) const { WriteBmp(*this, stream); }

// Replaces size, format and palette as well; if ReadBmp raises, the bitmap is unchanged.
void Bitmap::LoadFromStream(Stream& stream) { *this = ReadBmp(stream); }

// Compares stored bytes, not colours: equal pictures in different formats differ, as do palettised
// ones whose palettes are ordered differently. Padding and the fourth byte of 32-bit pixels count
// too.
bool operator==(const Bitmap& a, const Bitmap& b) {
  return a.width_ == b.width_ && a.height_ == b.height_ && a.format_ == b.format_ &&
         (!IsPalettised(a.format_) || a.palette_ == b.palette_) && a.bits_ == b.bits_;
}

}  // namespace qx
