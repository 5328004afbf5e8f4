#pragma once
// The DIB reader and writer through which the rows of a reduction pass.
#include <cstdint>

#include "platform/Bitmap.h"

namespace qx {

// Converts the bitmap in place to the pixel format and hands out its rows, top first.
class TDIBReader {
 public:
  TDIBReader(Bitmap& bitmap, PixelFormat format);
  const std::uint8_t* Row(int y) const { return bitmap_.ScanLine(y); }
  Bitmap& GetBitmap() { return bitmap_; }

 private:
  Bitmap& bitmap_;
};

// Builds an 8-bit (colour table of 256 entries: the palette then zeros) or 24-bit DIB and
// loads it into the target bitmap when released. Raises "Unsupported PixelFormat" for
// other formats and "Invalid image dimensions" for a zero width or height.
class TDIBWriter {
 public:
  // With everyPixelWritten the caller writes every pixel of every row, which start unwritten
  // (otherwise blank).
  TDIBWriter(Bitmap& target, const Palette& palette, int height, int width, PixelFormat format,
             bool everyPixelWritten = false);
  ~TDIBWriter();
  TDIBWriter(const TDIBWriter&) = delete;
  TDIBWriter& operator=(const TDIBWriter&) = delete;
  // Row y counted from the top; "Scan line index out of range" outside 0..height-1.
  std::uint8_t* Row(int y);
  int Stride() const { return image_.Stride(); }
  // Loads the rows into the target now (the destructor does it otherwise).
  void Finish();

 private:
  Bitmap& target_;
  Bitmap image_;
  bool finished_ = false;
};

}  // namespace qx
