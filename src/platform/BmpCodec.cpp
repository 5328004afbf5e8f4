#include "platform/BmpCodec.h"

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace {
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
}  // namespace

// Minimal reader (uncompressed INFO headers); the full codec replaces it.
Bitmap ReadBmp(Stream& stream) {
  std::uint8_t fh[14], ih[40];
  if (stream.Read(fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M') throw EInvalidGraphic(msg::InvalidBitmap);
  if (stream.Read(ih, 40) != 40 || U32(ih) != 40) throw EInvalidGraphic(msg::InvalidBitmap);
  int w = int(U32(ih + 4)), h = int(U32(ih + 8)), bpp = U16(ih + 14);
  PixelFormat pf = bpp == 1 ? PixelFormat::pf1bit : bpp == 4 ? PixelFormat::pf4bit
                 : bpp == 8 ? PixelFormat::pf8bit : bpp == 32 ? PixelFormat::pf32bit : PixelFormat::pf24bit;
  Bitmap bmp(w, h, pf);
  if (IsPalettised(pf)) {
    int n = U32(ih + 32) ? int(U32(ih + 32)) : PaletteCapacity(pf);
    Palette p;
    for (int i = 0; i < n; ++i) {
      std::uint8_t q[4];
      stream.ReadBuffer(q, 4);
      p.push_back(RGB(q[2], q[1], q[0]));
    }
    bmp.SetPalette(p);
  }
  stream.ReadBuffer(bmp.Bits(), bmp.ImageSize());
  return bmp;
}

void WriteBmp(const Bitmap& bitmap, Stream& stream) {
  const Palette& pal = bitmap.GetPalette();
  std::uint32_t colours = IsPalettised(bitmap.GetPixelFormat()) ? std::uint32_t(pal.size()) : 0;
  std::uint32_t offset = 14 + 40 + colours * 4;
  stream.WriteBuffer("BM", 2);
  stream.WriteDWord(offset + std::uint32_t(bitmap.ImageSize()));
  stream.WriteDWord(0);
  stream.WriteDWord(offset);
  stream.WriteDWord(40);
  stream.WriteDWord(std::uint32_t(bitmap.Width()));
  stream.WriteDWord(std::uint32_t(bitmap.Height()));
  stream.WriteWord(1);
  stream.WriteWord(std::uint16_t(bitmap.BitsPerPixel()));
  stream.WriteDWord(0);
  stream.WriteDWord(std::uint32_t(bitmap.ImageSize()));
  stream.WriteDWord(0);
  stream.WriteDWord(0);
  stream.WriteDWord(colours);
  stream.WriteDWord(0);
  for (TColor c : pal) {
    if (!colours) break;
    std::uint8_t q[4] = {std::uint8_t(GetBValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetRValue(c)), 0};
    stream.WriteBuffer(q, 4);
  }
  stream.WriteBuffer(bitmap.Bits(), bitmap.ImageSize());
}

}  // namespace qx
