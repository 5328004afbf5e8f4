#include "warptool/WarpPixels.h"

#include <math.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Numerics.h"
#include "platform/Processors.h"

namespace qx {

namespace {

// A rectangle side computed in 64 bits, held in 32: a value past either end clips to the
// same edge as the exact one would.
int Saturate(std::int64_t v) {
  return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// t x (b - a) + a in extended precision, the difference taken exactly.
Extended Along(Real48 t, int a, int b) {
  return Extended(t) * Extended(std::int64_t(b) - a) + Extended(a);
}

}  // namespace

std::int64_t DragLength(TPoint S, TPoint E) {
  const Extended dx = Extended(std::int64_t(S.X) - E.X);
  const Extended dy = Extended(std::int64_t(S.Y) - E.Y);
  // Each square is exact in 64 bits; the sum rounds once, as converting the exact sum would.
  return RoundEven(2 * ::sqrtl(dx * dx + dy * dy));
}

void ClipRect(TRect& R, int Width, int Height) {
  if (R.Left < 0) R.Left = 0;
  if (R.Top < 0) R.Top = 0;
  if (R.Right >= Width) R.Right = Width - 1;
  if (R.Bottom >= Height) R.Bottom = Height - 1;
}

namespace {

// Columns first..last-1 of WarpRegion's rectangle (w x h, both > 0): each column on its own,
// from its own top and bottom points, so any set of columns gives what the whole does there.
void WarpColumns(Bitmap& image, const Bitmap& previous, const TRect& R, TPoint TL, TPoint TR, TPoint BL,
                 TPoint BR, std::int64_t first, std::int64_t last) {
  const std::int64_t w = std::int64_t(R.Right) - R.Left;
  const std::int64_t h = std::int64_t(R.Bottom) - R.Top;
  const int W = image.Width();
  const int H = image.Height();
  const Real48 u = Extended(1) / w;
  const Real48 v = Extended(1) / h;
  for (std::int64_t c = first; c < last; ++c) {
    const int x = int(R.Left + c);
    const Real48 t = Extended(u) * c;
    const Real48 Tx = Along(t, TL.X, TR.X);
    const Real48 Ty = Along(t, TL.Y, TR.Y);
    const Real48 Bx = Along(t, BL.X, BR.X);
    const Real48 By = Along(t, BL.Y, BR.Y);
    Real48 sx = Tx;
    Real48 sy = Ty;
    const Real48 kx = (Extended(Bx) - Extended(Tx)) * Extended(v);
    const Real48 ky = (Extended(By) - Extended(Ty)) * Extended(v);
    for (std::int64_t r = 0; r < h; ++r) {
      if (sx < 0) sx = 0;
      if (sx >= W) sx = W - 1;
      if (sy < 0) sy = 0;
      if (sy >= H) sy = H - 1;
      // A position in [W - 0.5, W) rounds to W: read the last column then (rows alike).
      const int px = int(std::min<std::int64_t>(RoundEven(sx), W - 1));
      const int py = int(std::min<std::int64_t>(RoundEven(sy), H - 1));
      image.SetPixel(x, int(R.Top + r), previous.Pixel(px, py));
      sx = Extended(sx) + Extended(kx);
      sy = Extended(sy) + Extended(ky);
    }
  }
}

// One quadrant of a drag, clipped and non-empty, with the corners its rectangle maps from.
struct QuadrantWarp {
  TRect R;
  TPoint TL, TR, BL, BR;
};

// Drags whose quadrants hold fewer pixels than this run on the calling thread alone.
constexpr std::int64_t kSplitPixels = std::int64_t(1) << 16;

// The quadrants' columns in pieces over `workers` threads. Every pixel is written by one
// column of one quadrant (the quadrants do not overlap) from the snapshot alone, so the
// pieces may run in any order: the bytes are those of the quadrants warped in turn. Pixels
// of 8 bits or more own their bytes, so no two threads write the same byte.
void WarpQuadrants(Bitmap& to, const Bitmap& from, const std::vector<QuadrantWarp>& quadrants, int workers) {
  std::int64_t pixels = 0;
  for (const QuadrantWarp& q : quadrants) pixels += std::int64_t(q.R.Right - q.R.Left) * (q.R.Bottom - q.R.Top);
  if (workers <= 1 || pixels < kSplitPixels || to.BitsPerPixel() < 8) {
    for (const QuadrantWarp& q : quadrants) {
      WarpColumns(to, from, q.R, q.TL, q.TR, q.BL, q.BR, 0, q.R.Right - q.R.Left);
    }
    return;
  }
  // Pieces of about an eighth of a worker's share, none narrower than a few columns.
  struct Piece {
    const QuadrantWarp* q;
    std::int64_t first, last;
  };
  std::vector<Piece> pieces;
  const std::int64_t share = std::max<std::int64_t>(pixels / (8 * std::int64_t(workers)), 1);
  for (const QuadrantWarp& q : quadrants) {
    const std::int64_t w = q.R.Right - q.R.Left, h = q.R.Bottom - q.R.Top;
    const std::int64_t columns = std::max<std::int64_t>(share / h, 4);
    for (std::int64_t c = 0; c < w; c += columns) pieces.push_back({&q, c, std::min(w, c + columns)});
  }
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < pieces.size();) {
      const Piece& p = pieces[i];
      try {
        WarpColumns(to, from, p.q->R, p.q->TL, p.q->TR, p.q->BL, p.q->BR, p.first, p.last);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  const int helpers = int(std::min<std::size_t>(std::size_t(workers), pieces.size())) - 1;
  for (int i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void WarpRegion(Bitmap& image, const Bitmap& previous, const TRect& R, TPoint TL, TPoint TR,
                TPoint BL, TPoint BR) {
  const std::int64_t w = std::int64_t(R.Right) - R.Left;
  const std::int64_t h = std::int64_t(R.Bottom) - R.Top;
  if (w <= 0 || h <= 0) return;
  WarpColumns(image, previous, R, TL, TR, BL, BR, 0, w);
}

void WarpPixels(Picture& image, Picture& previous, TPoint S, TPoint E) { WarpPixels(image, previous, S, E, Processors()); }

void WarpPixels(Picture& image, Picture& previous, TPoint S, TPoint E, int workers) {
  const std::int64_t d = DragLength(S, E);
  previous.Assign(image);
  if (d <= 0) return;
  const int W = image.Width();
  const int H = image.Height();
  const std::int64_t ex = E.X, ey = E.Y;
  enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
  struct Quadrant {
    std::int64_t left, top, right, bottom;
    Corner fromS;
  };
  const Quadrant quadrants[] = {
      {ex - d, ey - d, ex, ey, BottomRight},
      {ex, ey - d, ex + d, ey, BottomLeft},
      {ex - d, ey, ex, ey + d, TopRight},
      {ex, ey, ex + d, ey + d, TopLeft},
  };
  std::vector<QuadrantWarp> warps;
  for (const Quadrant& q : quadrants) {
    TRect R{Saturate(q.left), Saturate(q.top), Saturate(q.right), Saturate(q.bottom)};
    ClipRect(R, W, H);
    if (R.Right - R.Left <= 0 || R.Bottom - R.Top <= 0) continue;
    TPoint corners[4] = {{R.Left, R.Top}, {R.Right, R.Top}, {R.Left, R.Bottom}, {R.Right, R.Bottom}};
    corners[q.fromS] = S;
    warps.push_back({R, corners[TopLeft], corners[TopRight], corners[BottomLeft], corners[BottomRight]});
  }
  if (warps.empty()) return;
  // The first pixel read fails on a picture that is not a bitmap, before any write.
  const Bitmap& from = previous.CanvasBitmap();
  Bitmap& to = image.CanvasBitmap();
  WarpQuadrants(to, from, warps, workers);
}

}  // namespace qx
