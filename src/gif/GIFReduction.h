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

class TNetscapeColorLookup final : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
};

// Nearest entry by the sum of absolute channel differences (lowest index on ties), cached
// per 5-5-5 colour cell; each cell starts with the first palette entry falling into it.
class TFastColorLookup final : public TColorLookup {
 public:
  explicit TFastColorLookup(const Palette& palette);
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override {
    const int index = Find(red, green, blue);
    const std::int32_t* c = Channels(index);
    r = c[0];
    g = c[1];
    b = c[2];
    return index;
  }
  // Lookup's index alone.
  int Find(int red, int green, int blue) { return int(Entry(red, green, blue) >> 24); }
  // Lookup's answer in one word: red, green and blue of the entry in the low three bytes, its
  // index in the top byte.
  std::uint32_t Entry(int red, int green, int blue) {
    std::uint32_t& slot = cache_[Cell(red, green, blue)];
    if (slot == unknown_) [[unlikely]]
      slot = Packed(Nearest(red, green, blue));
    return slot;
  }
  // The red, green and blue of an entry, and a zero.
  const std::int32_t* Channels(int index) const { return &channels_[std::size_t(index) * 4]; }

  // The entry nearest to the colour by the sum of channel differences, the lowest index on
  // ties: the same answer as a scan of the whole palette, without the cells.
  int Nearest(int red, int green, int blue) const;

 private:
  static std::size_t Cell(int red, int green, int blue) {
    return std::size_t((blue >> 3) * 1024 + (green >> 3) * 32 + (red >> 3));
  }
  std::uint32_t Packed(int index) const {
    const std::int32_t* c = Channels(index);
    return std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16 | std::uint32_t(index) << 24;
  }
  static constexpr int kLanes = 8;
  // Boxes of 32 x 32 x 32 colours.
  static constexpr int kBoxShift = 5;
  static constexpr int kBoxLevels = 256 >> kBoxShift;
  static int Box(int red, int green, int blue) {
    return (((red >> kBoxShift) * kBoxLevels) + (green >> kBoxShift)) * kBoxLevels + (blue >> kBoxShift);
  }
  // Lists the box's candidates: every entry whose least distance to a colour of the box is
  // within the greatest distance of some one entry to every colour of the box. The nearest
  // entries of each colour of the box (ties included) are among them.
  void MakeBox(int box) const;

  std::vector<std::int32_t> channels_;  // four per entry
  // 32768 cells, each the Packed answer or unknown_ until answered: entry 0 with its red
  // changed, which no answer is.
  std::vector<std::uint32_t> cache_;
  std::uint32_t unknown_ = 0;
  // The entries channel by channel in index order, in blocks of kLanes; the last block is
  // filled with entries that never win.
  std::vector<std::int16_t> red_, green_, blue_;
  // Each box's candidates in index order, made on first use, in blocks of kLanes (filled
  // likewise) in the pool: the first block and the number of blocks, -1 until made.
  mutable std::vector<std::int32_t> boxFirst_;
  mutable std::vector<std::int32_t> boxBlocks_;
  mutable std::vector<std::int16_t> poolRed_, poolGreen_, poolBlue_, poolIndex_;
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
  // Dithers a whole row of 24-bit pixels (blue, green, red) into indices, from Column() in
  // Direction() until the column leaves the row: the same as Dither on each pixel in turn.
  virtual void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices);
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
  void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;
  void NextLine() override;
  void Skip() override;

  // Red, green, blue and an unused fourth, computed side by side.
  using Channels = std::int32_t __attribute__((vector_size(16)));

 private:
  // The errors carried along the row, in sixteenths: to the next pixel, and below the last
  // two pixels.
  struct Carry {
    Channels current{}, below{}, belowPrevious{};
  };
  static void Spread(Carry& carry, std::int32_t* errors, int x, int d, Channels e);
  // One pixel at column x, scanning in direction d, through the given lookup: Dither's work
  // for every caller.
  template <class Lookup>
  static int Step(Lookup& lookup, Carry& carry, std::int32_t* errors, int x, int d, Channels value);
  template <class Lookup>
  void Row(Lookup& lookup, const std::uint8_t* bgr, std::uint8_t* indices);
  void FastRow(TFastColorLookup& lookup, const std::uint8_t* bgr, std::uint8_t* indices);

  // The error row: four entries (the channels) per column, width + 2 columns; column c of the
  // picture is column c + 1.
  std::vector<std::int32_t> errors_;
  Carry carry_;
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
