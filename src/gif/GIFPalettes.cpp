/*
 * Builds fixed colour tables from literals or by arithmetic. The cube is made once and shared by
 * reference, the other tables are made anew on each call, and the halftone table joins the stock
 * colours with the cube.
 */
#include "gif/GIFPalettes.h"

namespace qx {

const Palette& NetscapePalette() {
  static const Palette cube = [] {
    Palette p;
    // Blue must stay the innermost loop for positions to hold: r=1, g=2, b=3 lands at 36 + 12 + 3
    // = 51 as (51, 102, 153).
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) p.push_back(RGB(r * 51, g * 51, b * 51));
    return p;
  }();
  return cube;
}

Palette Stock20Palette() {
  return {RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
          RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
          RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
          RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
}

Palette HalftonePalette() {
  // The first ten stock colours, the cube, twenty greys, the last ten stock colours.
  Palette stock = Stock20Palette();
  Palette p(stock.begin(), stock.begin() + 10);
  const Palette& cube = NetscapePalette();
  p.insert(p.end(), cube.begin(), cube.end());
  // Black and white are already stock colours, so the greys run from 12 (255 / 21) to 242 (5100 /
  // 21); 10 + 216 + 20 + 10 fills 256 entries.
  for (int i = 1; i <= 20; ++i) {
    int v = i * 255 / 21;
    p.push_back(RGB(v, v, v));
  }
  p.insert(p.end(), stock.begin() + 10, stock.end());
  return p;
}

Palette WindowsGrayPalette() { return {RGB(0, 0, 0), RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 255, 255)}; }

Palette MonochromePalette() { return {RGB(0, 0, 0), RGB(255, 255, 255)}; }

Palette Gray256Palette() {
  Palette p;
  for (int i = 0; i < 256; ++i) p.push_back(RGB(i, i, i));
  return p;
}

}  // namespace qx
