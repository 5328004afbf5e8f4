#pragma once
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Graphic.h"

#include <cstdint>
#include <vector>

namespace qx {

// Nearest-pixel scaling: the source column (or row) that target columns [t0, t1) show when
// the target span [tLeft, tLeft + tw) shows the source span [sLeft, sLeft + sw).
std::vector<std::int64_t> StretchSources(int t0, int t1, std::int64_t tLeft, std::int64_t tw, std::int64_t sLeft,
                                         std::int64_t sw);

// Drawing on a bitmap, as the platform's canvas does it.
class Canvas {
 public:
  explicit Canvas(Bitmap& target) : target_(target) {}
  Bitmap& Target() { return target_; }

  TColor PenColor = clBlack;
  TColor BrushColor = clWhite;

  TColor Pixel(int x, int y) const { return target_.Pixel(x, y); }
  void SetPixel(int x, int y, TColor c) { target_.SetPixel(x, y, c); }
  // Fills Left..Right-1 x Top..Bottom-1 with BrushColor, clipped to the bitmap.
  void FillRect(const TRect& r);
  void MoveTo(int x, int y) { penX_ = x; penY_ = y; }
  // A line in PenColor from the pen position to (x, y), the end point not painted.
  void LineTo(int x, int y);
  // Draws a bitmap scaled to rect (nearest pixel), clipped to the target.
  void StretchDraw(const TRect& rect, const Bitmap& source);
  // Draws any graphic scaled to rect.
  void Draw(const TRect& rect, const TGraphic& graphic) { graphic.Draw(*this, rect); }
  // Draws a graphic at its natural size with its top-left corner at (x, y).
  void Draw(int x, int y, const TGraphic& graphic) {
    graphic.Draw(*this, TRect{x, y, x + graphic.Width(), y + graphic.Height()});
  }

 private:
  Bitmap& target_;
  int penX_ = 0;
  int penY_ = 0;
};

}  // namespace qx
