#pragma once
// Ditherers: the rows of a true-colour picture turned into palette indices through a colour
// lookup, the error of each pixel diffused to its neighbours or not at all.
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFColorLookup.h"
#include "gif/GIFEngine.h"

namespace qx {

// Every pixel to its lookup entry, without diffusion; the base of the ditherers. Every
// ditherer scans serpentine, the first row left to right.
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

}  // namespace qx
