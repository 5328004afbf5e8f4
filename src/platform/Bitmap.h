#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Color.h"
#include "platform/Graphic.h"
#include "platform/UnwrittenAllocator.h"

namespace qx {

// Pixel formats in the platform's order (the values are relied upon).
enum class PixelFormat : int {
  pfDevice = 0,
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,
  pf16bit = 5,
  pf24bit = 6,
  pf32bit = 7,
  pfCustom = 8,
};

int BitsPerPixel(PixelFormat pf);           // device and custom are held as 24 bits
bool IsPalettised(PixelFormat pf);          // 1, 4 and 8 bits
int PaletteCapacity(PixelFormat pf);        // 2, 16, 256, else 0

using Palette = std::vector<TColor>;

// The most pixels a picture file may promise; a reader refuses more before it allocates.
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;
bool WithinPictureLimit(std::int64_t width, std::int64_t height);
// "The picture is too large: W x H pixels (...)", the text of that refusal.
std::string PictureTooLargeMessage(std::int64_t width, std::int64_t height);
// Raises EInvalidGraphic with that text when width x height passes kMaxPicturePixels.
void CheckPictureSize(std::int64_t width, std::int64_t height);

// Bytes of one row of a device-independent bitmap: width pixels of bitsPerPixel bits,
// padded to a multiple of 4 bytes.
constexpr std::int64_t DibStride(std::int64_t width, int bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

// A device-independent bitmap: rows stored bottom-up, each padded to 4 bytes, as in a
// BMP file. ScanLine(y) addresses rows top first. Pixels: 1/4/8 bits hold palette indices
// (most significant bits first for 1 and 4), 15 bits are 5-5-5, 16 bits 5-6-5, 24 bits
// B,G,R and 32 bits B,G,R,0.
class Bitmap : public TGraphic {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, PixelFormat pf = PixelFormat::pf24bit);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  PixelFormat GetPixelFormat() const { return format_; }
  int Stride() const { return stride_; }
  int BitsPerPixel() const { return qx::BitsPerPixel(format_); }

  // Resizes; contents become blank (zero bytes: black or palette index 0). Raises
  // "Out of memory" (EOutOfMemory) when the rows cannot be held.
  void SetSize(int width, int height);
  // A bitmap of that size and format (with its default palette) whose pixels are left
  // unwritten, for a caller that writes every one of them; the bytes past each row's last
  // whole byte of pixels are zero, as in any bitmap. Raises as SetSize.
  static Bitmap Unfilled(int width, int height, PixelFormat pf = PixelFormat::pf24bit);
  // Converts every pixel to the new format. Between palettised formats a colour table
  // that fits the new size is kept with the indices; otherwise a palettised target gets
  // the default palette of its size (1 bit black/white, 4 bits the 16 VGA colours, 8 bits
  // the 6x6x6 cube followed by greys) and each pixel its nearest entry. 15/16-bit targets
  // truncate the channels.
  void SetPixelFormat(PixelFormat pf);

  const Palette& GetPalette() const { return palette_; }
  // Replaces the colour table (at most PaletteCapacity entries); indices are kept.
  void SetPalette(const Palette& palette);

  // Row y counted from the top; raises "Scan line index out of range" outside 0..H-1.
  std::uint8_t* ScanLine(int y);
  const std::uint8_t* ScanLine(int y) const;
  // The whole DIB image, bottom row first.
  std::uint8_t* Bits() { return bits_.data(); }
  const std::uint8_t* Bits() const { return bits_.data(); }
  std::size_t ImageSize() const { return bits_.size(); }

  // Colour of a pixel; clInvalid outside the bitmap.
  TColor Pixel(int x, int y) const;
  // Writes a colour: palettised formats store the nearest entry (squared RGB distance,
  // lowest index on ties), 15/16 bits truncate the channels, 32 bits keep the top byte 0.
  // Ignored outside the bitmap.
  void SetPixel(int x, int y, TColor c);
  // Nearest palette entry as SetPixel chooses it.
  int NearestIndex(TColor c) const;

  // Whole rows as 0x00BBGGRR values, x from 0 to Width-1.
  void ReadRow(int y, TColor* out) const;
  void WriteRow(int y, const TColor* in);

  void Draw(Canvas& canvas, const TRect& rect) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  void SaveToStream(Stream& stream) const override;   // a BMP file in the bitmap's format
  void LoadFromStream(Stream& stream) override;       // any BMP file; keeps its format

  friend bool operator==(const Bitmap& a, const Bitmap& b);

 private:
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::pf24bit;
  int stride_ = 0;
  void Allocate(int width, int height, bool zero);

  Palette palette_;
  // Resizes leave new bytes unwritten; SetSize zeroes them itself.
  std::vector<std::uint8_t, UnwrittenAllocator<std::uint8_t>> bits_;
};

Palette DefaultPalette(PixelFormat pf);

}  // namespace qx
