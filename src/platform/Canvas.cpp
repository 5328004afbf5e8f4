#include "platform/Canvas.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qx {

void Canvas::FillRect(const TRect& r) {
  int x0 = std::max(r.Left, 0), x1 = std::min(r.Right, target_.Width());
  int y0 = std::max(r.Top, 0), y1 = std::min(r.Bottom, target_.Height());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) target_.SetPixel(x, y, BrushColor);
}

void Canvas::LineTo(int x, int y) {
  // Bresenham from the pen position; the last point is left out.
  int x0 = penX_, y0 = penY_;
  int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
  int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  while (!(x0 == x && y0 == y)) {
    target_.SetPixel(x0, y0, PenColor);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  penX_ = x;
  penY_ = y;
}

void Canvas::StretchDraw(const TRect& rect, const Bitmap& source) {
  int w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0 || source.Empty()) return;
  std::vector<TColor> row(std::size_t(source.Width()));
  for (int ty = std::max(rect.Top, 0); ty < std::min(rect.Bottom, target_.Height()); ++ty) {
    int sy = int((long long)(ty - rect.Top) * source.Height() / h);
    source.ReadRow(sy, row.data());
    for (int tx = std::max(rect.Left, 0); tx < std::min(rect.Right, target_.Width()); ++tx) {
      int sx = int((long long)(tx - rect.Left) * source.Width() / w);
      target_.SetPixel(tx, ty, row[std::size_t(sx)]);
    }
  }
}

}  // namespace qx
