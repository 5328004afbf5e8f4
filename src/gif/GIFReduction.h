#pragma once
// Colour reduction of true-colour bitmaps to 8-bit frames: fixed palettes, colour lookups,
// ditherers, and the DIB reader/writer through which rows pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFEngine.h"
#include "platform/Bitmap.h"

namespace qx {

// The 216-colour cube: entry 36r + 6g + b = (51r, 51g, 51b).
const Palette& NetscapePalette();
// Per channel level of the cube: (value + 3) div 51.
inline int NetscapeLevel(int value) { return (value + 3) / 51; }
// The palettes of the other modes (our choices where the system's are not fixed).
Palette Stock20Palette();
Palette HalftonePalette();
Palette WindowsGrayPalette();
Palette MonochromePalette();
Palette Gray256Palette();

// ---------------------------------------------------------------------------------------
// Lookups

class TColorLookup {
 public:
  explicit TColorLookup(int colors) : colors_(colors) {}
  virtual ~TColorLookup() = default;
  int Colors() const { return colors_; }
  // The index of the entry chosen for the colour; red, green, blue receive its colour.
  virtual int Lookup(int red, int green, int blue, int& r, int& g, int& b) = 0;

 protected:
  int colors_;
};

class TNetscapeColorLookup : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
};

// Nearest entry by the sum of absolute channel differences (lowest index on ties), cached
// per 5-5-5 colour cell; each cell starts with the first palette entry falling into it.
class TFastColorLookup : public TColorLookup {
 public:
  explicit TFastColorLookup(const Palette& palette);
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override;

 private:
  // The entry nearest to the colour by the sum of channel differences, the lowest index on
  // ties: the same answer as a scan of the whole palette, searched outward from the colour's
  // red among the entries ordered by red.
  int Nearest(int red, int green, int blue) const;

  struct Entry {
    int red, green, blue, index;
  };
  Palette palette_;
  std::vector<Entry> byRed_;          // the entries ordered by red, then index
  std::vector<std::uint16_t> cache_;  // 32768 cells, 0xFFFF when unknown
};

class TGrayScaleLookup : public TColorLookup {
 public:
  TGrayScaleLookup() : TColorLookup(256) {}
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
};

class TMonochromeLookup : public TColorLookup {
 public:
  TMonochromeLookup() : TColorLookup(2) {}
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
};

// ---------------------------------------------------------------------------------------
// Ditherers: serpentine scan, first row left to right.

class TDitherEngine {
 public:
  TDitherEngine(TColorLookup& lookup, int width);
  virtual ~TDitherEngine() = default;
  // Index for the pixel at Column(); advances the column by Direction().
  virtual int Dither(int red, int green, int blue);
  // Reverses the direction; the column moves to the new row's first pixel.
  virtual void NextLine();
  // Passes over the pixel at Column() without a lookup and without diffusing error.
  virtual void Skip();
  int Column() const { return column_; }
  int Direction() const { return direction_; }
  int Width() const { return width_; }

 protected:
  TColorLookup& lookup_;
  int width_;
  int column_ = 0;
  int direction_ = 1;
};

class TFloydSteinbergDitherer : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(TColorLookup& lookup, int width);
  int Dither(int red, int green, int blue) override;
  void NextLine() override;
  void Skip() override;

 private:
  void Spread(const int e[3]);
  std::vector<std::int32_t> errors_[3];  // width + 2 entries; entry c + 1 is column c
  int current_[3] = {0, 0, 0};
  int below_[3] = {0, 0, 0};
  int belowPrevious_[3] = {0, 0, 0};
};

// Error diffusion by a kernel over the current row and up to three further rows, mirrored
// when scanning right to left. Errors are summed with their weights and divided when read.
class TKernelDitherer : public TDitherEngine {
 public:
  struct Kernel {
    int ahead[3];    // weights at +1..+3 on the current row
    int rows[3][7];  // weights at -3..+3 on the following rows
    int rowCount;
    int divisor;
  };
  TKernelDitherer(TColorLookup& lookup, int width, const Kernel& kernel);
  int Dither(int red, int green, int blue) override;
  void NextLine() override;

 private:
  Kernel kernel_;
  // errors_[r][channel][c + 3]: summed weighted error for column c, r rows below the
  // current one.
  std::vector<std::int32_t> errors_[4][3];
};

class T5by3Ditherer : public TKernelDitherer {
 public:
  using TKernelDitherer::TKernelDitherer;
};
class TStuckiDitherer : public T5by3Ditherer {
 public:
  TStuckiDitherer(TColorLookup& lookup, int width);
};
class TSierraDitherer : public T5by3Ditherer {
 public:
  TSierraDitherer(TColorLookup& lookup, int width);
};
class TJaJuNiDitherer : public T5by3Ditherer {
 public:
  TJaJuNiDitherer(TColorLookup& lookup, int width);
};
class TSteveArcheDitherer : public TKernelDitherer {
 public:
  TSteveArcheDitherer(TColorLookup& lookup, int width);
};
class TBurkesDitherer : public TKernelDitherer {
 public:
  TBurkesDitherer(TColorLookup& lookup, int width);
};

// The ditherer for a dither kind; nullptr for an unknown kind.
std::unique_ptr<TDitherEngine> MakeDitherer(TDitherKind kind, TColorLookup& lookup, int width);

// ---------------------------------------------------------------------------------------
// DIB access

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

// A new bitmap holding bitmap reduced as the palette mode and dither kind say; palette is
// used only by pmGivenPalette. An unknown mode or kind, or a lookup without colours, gives
// an empty bitmap.
std::unique_ptr<Bitmap> ReducePicture(const Bitmap& bitmap, TGIFPaletteMode mode, TDitherKind dither,
                                      int quantizeBits, const Palette* palette = nullptr);

// Octree quantization of the bitmap to at most `colors` colours.
Palette QuantizePalette(const Bitmap& bitmap, int colors, int colorBits = 8);

}  // namespace qx
