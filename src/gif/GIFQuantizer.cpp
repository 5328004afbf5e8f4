#include "gif/GIFQuantizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "gif/GIFReduction.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"

namespace qx {

namespace {

constexpr int kLevels = 32;  // histogram levels per channel (the top five bits)

// Pixel count and exact sums of one histogram cell or of a box of cells.
struct Moments {
  std::uint64_t n = 0;
  std::uint64_t sum[3] = {0, 0, 0};
  double squares = 0;  // sum of r^2 + g^2 + b^2

  void Add(const Moments& m) {
    n += m.n;
    for (int c = 0; c < 3; ++c) sum[c] += m.sum[c];
    squares += m.squares;
  }
  // Squared distance of the pixels from their mean.
  double Error() const {
    if (n == 0) return 0;
    double s = 0;
    for (int c = 0; c < 3; ++c) s += double(sum[c]) * double(sum[c]);
    return squares - s / double(n);
  }
};

inline int CellOf(int r, int g, int b) { return ((r >> 3) * kLevels + (g >> 3)) * kLevels + (b >> 3); }
inline int Coordinate(int cell, int axis) {
  return axis == 0 ? cell / (kLevels * kLevels) : axis == 1 ? (cell / kLevels) % kLevels : cell % kLevels;
}

struct Box {
  std::vector<int> cells;  // non-empty cells
  Moments total;
  double error = 0;
  bool splittable = true;
};

// Splits box across the axis and place of least remaining error; false when every cell of
// the box has the same coordinates.
bool Split(Box& box, Box& other, const std::vector<Moments>& histogram) {
  double best = -1;
  int bestAxis = -1, bestAt = 0;
  for (int axis = 0; axis < 3; ++axis) {
    // The box's moments by coordinate along the axis, then every cut between two of them.
    Moments slices[kLevels];
    for (int cell : box.cells) slices[Coordinate(cell, axis)].Add(histogram[std::size_t(cell)]);
    Moments left;
    for (int at = 0; at + 1 < kLevels; ++at) {
      left.Add(slices[at]);
      if (left.n == 0) continue;
      if (left.n == box.total.n) break;
      if (slices[at].n == 0) continue;  // the same cut as at the last filled slice
      Moments right = box.total;
      right.n -= left.n;
      for (int c = 0; c < 3; ++c) right.sum[c] -= left.sum[c];
      right.squares -= left.squares;
      const double e = left.Error() + right.Error();
      if (best < 0 || e < best) {
        best = e;
        bestAxis = axis;
        bestAt = at;
      }
    }
  }
  if (bestAxis < 0) return false;
  std::vector<int> all = std::move(box.cells);
  box = Box{};
  other = Box{};
  for (int cell : all) {
    Box& side = Coordinate(cell, bestAxis) <= bestAt ? box : other;
    side.cells.push_back(cell);
    side.total.Add(histogram[std::size_t(cell)]);
  }
  box.error = box.total.Error();
  other.error = other.total.Error();
  return true;
}

}  // namespace

Palette AdaptivePalette(const Bitmap& bitmap, int colors) {
  colors = std::clamp(colors, 1, 256);
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width <= 0 || height <= 0) return {};

  std::vector<Moments> histogram(std::size_t(kLevels * kLevels * kLevels));
  std::vector<TColor> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    bitmap.ReadRow(y, row.data());
    for (TColor c : row) {
      const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
      Moments& m = histogram[std::size_t(CellOf(r, g, b))];
      ++m.n;
      m.sum[0] += std::uint64_t(r);
      m.sum[1] += std::uint64_t(g);
      m.sum[2] += std::uint64_t(b);
      m.squares += double(r * r + g * g + b * b);
    }
  }

  std::vector<Box> boxes(1);
  for (int cell = 0; cell < int(histogram.size()); ++cell) {
    if (histogram[std::size_t(cell)].n == 0) continue;
    boxes[0].cells.push_back(cell);
    boxes[0].total.Add(histogram[std::size_t(cell)]);
  }
  boxes[0].error = boxes[0].total.Error();
  boxes.reserve(std::size_t(colors));

  while (int(boxes.size()) < colors) {
    Box* worst = nullptr;
    for (Box& b : boxes) {
      if (b.splittable && b.cells.size() > 1 && (!worst || b.error > worst->error)) worst = &b;
    }
    if (!worst) break;
    Box other;
    if (!Split(*worst, other, histogram)) {
      worst->splittable = false;
      continue;
    }
    boxes.push_back(std::move(other));
  }

  Palette palette;
  palette.reserve(boxes.size());
  for (const Box& b : boxes) {
    const std::uint64_t n = b.total.n;
    auto mean = [&](int c) { return int((b.total.sum[c] + n / 2) / n); };
    palette.push_back(RGB(mean(0), mean(1), mean(2)));
  }
  return palette;
}

std::unique_ptr<Bitmap> ReduceAdaptive(const Bitmap& bitmap, int colors) {
  if (bitmap.Empty()) return std::make_unique<Bitmap>(0, 0);
  if (IsPalettised(bitmap.GetPixelFormat())) return std::make_unique<Bitmap>(bitmap);
  const Palette palette = AdaptivePalette(bitmap, colors);
  return ReducePicture(bitmap, pmGivenPalette, dkFloydSteinberg, 8, &palette);
}

void RecolorFrame(TGIFSubImage& frame, const Bitmap& picture) {
  std::unique_ptr<Bitmap> reduced = ReduceAdaptive(picture);
  // Filling a frame empties it: its extensions go through their bytes and come back.
  MemoryStream extensions;
  for (int i = 0; i < frame.ExtensionList().Count(); ++i) frame.ExtensionList().ItemAt(i)->SaveToStream(extensions);
  frame.Assign(*reduced);
  extensions.Seek(0, SeekOrigin::Begin);
  frame.ExtensionList().LoadFromStream(extensions);
}

}  // namespace qx
