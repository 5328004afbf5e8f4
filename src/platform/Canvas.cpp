#include "platform/Canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qx {

void Canvas::FillRect(const TRect& r) {
  int x0 = std::max(r.Left, 0), x1 = std::min(r.Right, target_.Width());
  int y0 = std::max(r.Top, 0), y1 = std::min(r.Bottom, target_.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const PixelFormat pf = target_.GetPixelFormat();
  if (pf == PixelFormat::pf24bit || pf == PixelFormat::pf32bit) {
    // Whole rows at a time: these formats read back every colour they hold exactly.
    std::vector<TColor> row(std::size_t(target_.Width()));
    const bool wholeRows = x1 - x0 == target_.Width();
    std::fill(row.begin() + x0, row.begin() + x1, BrushColor);
    for (int y = y0; y < y1; ++y) {
      if (!wholeRows) {
        target_.ReadRow(y, row.data());
        std::fill(row.begin() + x0, row.begin() + x1, BrushColor);
      }
      target_.WriteRow(y, row.data());
    }
    return;
  }
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) target_.SetPixel(x, y, BrushColor);
}

void Canvas::LineTo(int x, int y) {
  // Step i of n = max(|dx|, |dy|) paints the start moved by i/n of the way, each
  // coordinate rounded with halves away from the start; step n (the end) is left out.
  // Only the steps whose major coordinate lies inside the bitmap are visited, so a line
  // between far-away points costs no more than one across the bitmap.
  const std::int64_t x0 = penX_, y0 = penY_;
  const std::int64_t dx = std::int64_t(x) - x0, dy = std::int64_t(y) - y0;
  const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
  penX_ = x;
  penY_ = y;
  if (n == 0) return;
  auto offset = [n](std::int64_t i, std::int64_t d) {
    const __int128 num = __int128(2) * i * (d < 0 ? -d : d) + n;
    const auto off = static_cast<std::int64_t>(num / (__int128(2) * n));
    return d < 0 ? -off : off;
  };
  const bool alongX = std::abs(dx) == n;
  const std::int64_t c0 = alongX ? x0 : y0;
  const std::int64_t size = alongX ? target_.Width() : target_.Height();
  const bool up = (alongX ? dx : dy) > 0;
  std::int64_t lo = up ? std::max<std::int64_t>(0, -c0) : std::max<std::int64_t>(0, c0 - size + 1);
  std::int64_t hi = up ? std::min(n, size - c0) : std::min(n, c0 + 1);
  for (std::int64_t i = lo; i < hi; ++i) {
    const std::int64_t px = x0 + offset(i, dx), py = y0 + offset(i, dy);
    target_.SetPixel(int(px), int(py), PenColor);
  }
}

void Canvas::StretchDraw(const TRect& rect, const Bitmap& source) {
  if (&source == &target_) {  // drawing a bitmap onto itself reads a copy
    const Bitmap copy(source);
    StretchDraw(rect, copy);
    return;
  }
  const std::int64_t w = std::int64_t(rect.Right) - rect.Left;
  const std::int64_t h = std::int64_t(rect.Bottom) - rect.Top;
  if (w <= 0 || h <= 0 || source.Empty()) return;
  const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, target_.Width());
  const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, target_.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const std::vector<std::int64_t> columns = StretchSources(x0, x1, rect.Left, w, 0, source.Width());
  std::vector<TColor> row(std::size_t(source.Width()));
  // 24- and 32-bit targets read back every colour they hold exactly, so whole rows are
  // read and written; palette targets map each pixel they are given.
  const PixelFormat pf = target_.GetPixelFormat();
  const bool rows = pf == PixelFormat::pf24bit || pf == PixelFormat::pf32bit;
  std::vector<TColor> out(rows ? std::size_t(target_.Width()) : 0);
  std::int64_t rowRead = -1;
  for (int ty = y0; ty < y1; ++ty) {
    const std::int64_t sy = (std::int64_t(ty) - rect.Top) * source.Height() / h;
    if (sy != rowRead) source.ReadRow(int(sy), row.data()), rowRead = sy;
    if (!rows) {
      for (int tx = x0; tx < x1; ++tx) target_.SetPixel(tx, ty, row[std::size_t(columns[std::size_t(tx - x0)])]);
      continue;
    }
    if (x1 - x0 < target_.Width()) target_.ReadRow(ty, out.data());
    for (int tx = x0; tx < x1; ++tx) out[std::size_t(tx)] = row[std::size_t(columns[std::size_t(tx - x0)])];
    target_.WriteRow(ty, out.data());
  }
}

std::vector<std::int64_t> StretchSources(int t0, int t1, std::int64_t tLeft, std::int64_t tw, std::int64_t sLeft,
                                         std::int64_t sw) {
  std::vector<std::int64_t> sources(std::size_t(std::max(t1 - t0, 0)));
  for (int t = t0; t < t1; ++t) sources[std::size_t(t - t0)] = sLeft + (t - tLeft) * sw / tw;
  return sources;
}

}  // namespace qx
